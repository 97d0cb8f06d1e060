// The canonicalizer against realpath() and stat() on a small tree that the
// input builds, one operation a line, below a fresh directory:
//   d NAME          a directory          f NAME   a file
//   p NAME          a FIFO               m NAME OCTAL   its mode
//   l NAME TARGET   a link to TARGET, where a leading '@' stands for the
//                   tree's directory
//   q PATH          a question: a leading '@' stands for the tree's
//                   directory, and a relative path is taken from there
//   o N             the most descriptors held at once (2 to 64)
// NAME is relative and has no ".." component. Every question is asked in
// the input's order of one canonicalizer and backwards of another; without
// questions, every name made is asked, alone and followed by "/" and "/..".
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "base/c_resources.h"
#include "fuzz_support.h"
#include "mounts/canonicalizer.h"

namespace {

constexpr std::size_t kMostLines = 96;

bool usableName(const std::string &name)
{
    if (name.empty() || name.front() == '/' || name.find('\0') != std::string::npos)
        return false;
    const std::string padded = "/" + name + "/";
    return padded.find("/../") == std::string::npos;
}

std::string expanded(const std::string &text, const std::string &top)
{
    return !text.empty() && text.front() == '@' ? top + text.substr(1) : text;
}

// Removes what the input made, whatever modes it gave the directories.
void removeEntry(int dir, const char *name)
{
    struct stat status {};
    if (fstatat(dir, name, &status, AT_SYMLINK_NOFOLLOW) != 0)
        return;
    if (!S_ISDIR(status.st_mode)) {
        unlinkat(dir, name, 0);
        return;
    }
    // A directory of mode 000 can be emptied by root only once opened up.
    if (fchmodat(dir, name, 0700, 0) != 0 && errno != EPERM)
        return;
    const int fd = openat(dir, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd >= 0) {
        if (DIR *stream = fdopendir(fd)) {
            std::vector<std::string> names;
            while (const dirent *entry = readdir(stream))
                if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0)
                    names.emplace_back(entry->d_name);
            for (const std::string &inner : names)
                removeEntry(dirfd(stream), inner.c_str());
            closedir(stream);
        } else {
            close(fd);
        }
    }
    unlinkat(dir, name, AT_REMOVEDIR);
}

std::string answerText(int error, std::string_view path)
{
    return error == 0 ? std::string(path) : "error " + std::to_string(error);
}

std::string statAnswer(const std::string &path)
{
    struct stat status {};
    if (stat(path.c_str(), &status) != 0)
        return answerText(errno, {});
    return "type " + std::to_string(status.st_mode & S_IFMT);
}

void compare(quelt::Canonicalizer &canonicalizer, const std::string &path)
{
    errno = 0;
    // realpath(path, NULL) by its other name, which the sanitizers leave
    // as the C library has it (their realpath() hands it a buffer).
    const quelt::MallocPtr<char> real(canonicalize_file_name(path.c_str()));
    const std::string expected = real ? std::string(real.get()) : answerText(errno, {});
    const quelt::Canonicalizer::Resolved got = canonicalizer.resolve(path.c_str());
    quelt_fuzz::requireEqual(answerText(got.error, got.path), expected,
                             ("realpath of " + path).c_str());

    // The kernel keeps its count of links when it retries a lock-free walk,
    // so stat() through many links may say ELOOP once and not the next
    // time: the two are asked up to ten times before they count as different.
    for (const std::string &asked : {path, real ? std::string(real.get()) : path}) {
        std::string expected;
        std::string answer;
        for (int attempt = 0; attempt < 10 && (attempt == 0 || answer != expected); ++attempt) {
            expected = statAnswer(asked);
            const quelt::Canonicalizer::Status got = canonicalizer.status(asked.c_str());
            answer = got.error == 0 ? "type " + std::to_string(got.type)
                                    : answerText(got.error, {});
        }
        quelt_fuzz::requireEqual(answer, expected, ("stat of " + asked).c_str());
    }
}

struct Tree {
    std::vector<std::string> questions;
    std::vector<std::string> names;
    std::size_t maxOpen = 64;
};

Tree build(const std::vector<std::string> &lines, int top, const std::string &topPath)
{
    Tree tree;
    for (std::size_t i = 0; i < lines.size() && i < kMostLines; ++i) {
        const std::string &line = lines[i];
        if (line.size() < 3 || line[1] != ' ')
            continue;
        const std::string argument = line.substr(2);
        if (line[0] == 'q') {
            tree.questions.push_back(expanded(argument, topPath));
            continue;
        }
        if (line[0] == 'o') {
            tree.maxOpen = std::strtoul(argument.c_str(), nullptr, 10) % 63 + 2;
            continue;
        }
        const std::string::size_type space = argument.find(' ');
        const std::string name = argument.substr(0, space);
        const std::string rest = space == std::string::npos ? "" : argument.substr(space + 1);
        if (!usableName(name))
            continue;
        bool made = false;
        switch (line[0]) {
        case 'd': made = mkdirat(top, name.c_str(), 0755) == 0; break;
        case 'p': made = mkfifoat(top, name.c_str(), 0644) == 0; break;
        case 'l': made = symlinkat(expanded(rest, topPath).c_str(), top, name.c_str()) == 0; break;
        case 'f': {
            const int fd = openat(top, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
            made = fd >= 0;
            if (made)
                close(fd);
            break;
        }
        case 'm': {
            const mode_t mode = std::strtoul(rest.c_str(), nullptr, 8) & 07777;
            if (fchmodat(top, name.c_str(), mode, 0) != 0) {
                // a name that is not there has no mode to change
            }
            break;
        }
        default: break;
        }
        if (made)
            tree.names.push_back(name);
    }
    return tree;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    char topPath[] = "/tmp/quelt-canonical-fuzz-XXXXXX";
    if (mkdtemp(topPath) == nullptr)
        return 0;
    chmod(topPath, 0755);
    const int top = open(topPath, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    const int saved = open(".", O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (top >= 0 && saved >= 0 && fchdir(top) == 0) {
        Tree tree = build(quelt_fuzz::inputLines(data, size), top, topPath);
        if (tree.questions.empty())
            for (const std::string &name : tree.names)
                for (const char *suffix : {"", "/", "/.."})
                    tree.questions.push_back(name + suffix);
        {
            quelt::CallArena arena;
            quelt::Canonicalizer canonicalizer(arena, tree.maxOpen);
            for (const std::string &question : tree.questions)
                compare(canonicalizer, question);
        }
        {
            quelt::CallArena arena;
            quelt::Canonicalizer canonicalizer(arena, tree.maxOpen);
            for (auto question = tree.questions.rbegin(); question != tree.questions.rend();
                 ++question)
                compare(canonicalizer, *question);
        }
        quelt_fuzz::require(fchdir(saved) == 0, "back to the working directory");
    }
    if (top >= 0)
        close(top);
    removeEntry(AT_FDCWD, topPath);
    if (saved >= 0)
        close(saved);
    return 0;
}
