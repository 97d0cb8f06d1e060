// The tree walks of the file utilities on trees built from the input: each
// byte adds an entry (a directory to go down into, a file, a link to the
// tree, out of it or to nothing, a FIFO) or goes back up. Then
// get_path_list_from_dir must list what a plain recursive reading lists;
// copy_dir must copy the files and directories and nothing else, never what
// a link outside points to; remove_dir must remove the copy entirely, and
// of the tree leave only links, FIFOs, names with "..", and the
// directories that hold them.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "quelt_core.h"

namespace {

using quelt_fuzz::require;

const std::string kNames[] = {"a", "b", ".h", "x..y", "a.", "c d", std::string(200, 'n'), "f"};
constexpr unsigned kMaxDepth = 8;
constexpr unsigned kMaxEntries = 64;

struct Place {
    std::string base;    // per process: /tmp/quelt-walk-fuzz-XXXXXX
    std::string outside; // a directory and a file no walk may reach
};

const Place &place()
{
    static const Place made = [] {
        // Static: the clean-up at exit runs after the strings are gone.
        static char pattern[] = "/tmp/quelt-walk-fuzz-XXXXXX";
        require(mkdtemp(pattern) != nullptr, "mkdtemp");
        Place p{pattern, std::string(pattern) + "/outside"};
        mkdir(p.outside.c_str(), 0755);
        mkdir((p.outside + "/dir").c_str(), 0755);
        FILE *file = std::fopen((p.outside + "/secret").c_str(), "w");
        require(file != nullptr, "outside file");
        std::fputs("OUTSIDE", file);
        std::fclose(file);
        std::atexit([] {
            char command[64];
            std::snprintf(command, sizeof command, "rm -rf '%s'", pattern);
            (void)!std::system(command);
        });
        return p;
    }();
    return made;
}

std::string readAll(const std::string &path)
{
    std::string text;
    if (FILE *file = std::fopen(path.c_str(), "rb")) {
        char buffer[256];
        size_t n;
        while ((n = std::fread(buffer, 1, sizeof buffer, file)) > 0)
            text.append(buffer, n);
        std::fclose(file);
    }
    return text;
}

// Builds the tree below top from the input.
void build(const std::string &top, const std::uint8_t *data, size_t size)
{
    mkdir(top.c_str(), 0755);
    std::vector<std::string> dirs{top};
    for (size_t i = 0; i + 1 < size && i / 2 < kMaxEntries; i += 2) {
        const std::string path = dirs.back() + "/" + kNames[data[i + 1] % 8];
        switch (data[i] % 8) {
        case 0:
            if (dirs.size() < kMaxDepth && mkdir(path.c_str(), 0755) == 0)
                dirs.push_back(path);
            break;
        case 1:
            if (FILE *file = std::fopen(path.c_str(), "wx")) {
                std::fputs(path.c_str(), file);
                std::fclose(file);
            }
            break;
        case 2:
            if (dirs.size() > 1)
                dirs.pop_back();
            break;
        case 3:
            (void)!symlink(top.c_str(), path.c_str());
            break;
        case 4:
            (void)!symlink((place().outside + "/secret").c_str(), path.c_str());
            break;
        case 5:
            (void)!symlink((place().outside + "/dir").c_str(), path.c_str());
            break;
        case 6:
            (void)!symlink((place().base + "/missing").c_str(), path.c_str());
            break;
        default:
            mkfifo(path.c_str(), 0644);
            break;
        }
    }
}

// The reference listing: by path, post-order, into directories only.
void referenceList(const std::string &dir, std::vector<std::string> &out)
{
    if (DIR *stream = opendir(dir.c_str())) {
        while (const dirent *entry = readdir(stream)) {
            const std::string name = entry->d_name;
            if (name == "." || name == "..")
                continue;
            if (entry->d_type == DT_DIR)
                referenceList(dir + "/" + name, out);
            else
                out.push_back(dir + "/" + name);
        }
        closedir(stream);
    }
    out.push_back(dir);
}

bool hasDotDot(const std::string &name)
{
    return name.find("..") != std::string::npos;
}

// Every object of the copy has its counterpart in the source: a file the
// same bytes, a directory a directory or a link to one.
void checkCopy(const std::string &copy, const std::string &source)
{
    DIR *stream = opendir(copy.c_str());
    require(stream != nullptr, "the copy cannot be read");
    while (const dirent *entry = readdir(stream)) {
        const std::string name = entry->d_name;
        if (name == "." || name == "..")
            continue;
        const std::string made = copy + "/" + name, from = source + "/" + name;
        struct stat copied, original, followed;
        require(!hasDotDot(name), "copy_dir copied a name with \"..\"");
        require(lstat(made.c_str(), &copied) == 0 && lstat(from.c_str(), &original) == 0,
                "the copy holds what the source does not");
        if (S_ISREG(copied.st_mode)) {
            require(S_ISREG(original.st_mode), "copy_dir made a file of what was none");
            require(readAll(made) == readAll(from), "a copied file differs");
        } else {
            require(S_ISDIR(copied.st_mode), "copy_dir made neither a file nor a directory");
            require(stat(from.c_str(), &followed) == 0 && S_ISDIR(followed.st_mode),
                    "copy_dir made a directory of what was none");
            if (S_ISDIR(original.st_mode))
                checkCopy(made, from);
        }
    }
    closedir(stream);
}

// After remove_dir: true when what is left of dir is only what must stay.
bool onlyKeptEntriesStay(const std::string &dir)
{
    bool fine = true;
    if (DIR *stream = opendir(dir.c_str())) {
        while (const dirent *entry = readdir(stream)) {
            const std::string name = entry->d_name;
            if (name == "." || name == "..")
                continue;
            struct stat st;
            const std::string path = dir + "/" + name;
            if (lstat(path.c_str(), &st) != 0 || S_ISLNK(st.st_mode) || S_ISFIFO(st.st_mode) ||
                hasDotDot(name))
                continue;
            fine = fine && S_ISDIR(st.st_mode) && onlyKeptEntriesStay(path);
            DIR *inner = opendir(path.c_str());
            // A directory that stays holds something that had to stay.
            bool empty = true;
            while (const dirent *e = inner ? readdir(inner) : nullptr)
                empty = empty && (std::string(e->d_name) == "." || std::string(e->d_name) == "..");
            if (inner)
                closedir(inner);
            fine = fine && !empty;
        }
        closedir(stream);
    }
    return fine;
}

void clear(const std::string &path)
{
    require(std::system(("rm -rf '" + path + "'").c_str()) == 0, "rm -rf");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const std::string tree = place().base + "/tree";
    const std::string into = place().base + "/into";
    build(tree, data, size);

    std::vector<std::string> expected;
    referenceList(tree, expected);
    int count = 0;
    char **listed = get_path_list_from_dir(tree.c_str(), &count);
    std::vector<std::string> got(listed, listed + count);
    for (int i = 0; i < count; ++i)
        std::free(listed[i]);
    std::free(listed);
    require(got == expected, "get_path_list_from_dir differs from a plain recursive listing");

    mkdir(into.c_str(), 0755);
    require(copy_dir(tree.c_str(), into.c_str()) == 0, "copy_dir failed");
    checkCopy(into + "/tree", tree);
    require(readAll(place().outside + "/secret") == "OUTSIDE", "the outside file changed");

    require(remove_dir(into.c_str()) == 0, "remove_dir of the copy failed");
    require(access(into.c_str(), F_OK) != 0, "remove_dir left part of the copy");
    require(remove_dir(tree.c_str()) == 0, "remove_dir of the tree failed");
    require(onlyKeptEntriesStay(tree), "remove_dir left what it should have removed");
    require(access((place().outside + "/secret").c_str(), F_OK) == 0, "the outside file is gone");
    clear(tree);
    return 0;
}
