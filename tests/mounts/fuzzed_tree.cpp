/*
 * Builds a tree of files, links, devices and directories below a given top and composes paths to
 * ask in it. The constructor fills the tree in stages and sets the odd directory modes at the end.
 * Along the way it collects names_, the entries by directory with paths relative to the top ("" is
 * the top itself), and fixed_, complete questions. questions() draws random paths from names_ and
 * then appends fixed_. Places past PATH_MAX are made through directory descriptors, since no
 * single path text reaches them. A failed creation throws.
 */
#include "fuzzed_tree.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <set>
#include <stdexcept>

#include "random_pick.h"

namespace quelt_test {

namespace {

// The message takes its reason from errno, so the condition has to be the failed call itself, with
// no other system call in between.
void check(bool ok, const std::string &what)
{
    if (!ok)
        throw std::runtime_error(what + ": " + std::strerror(errno));
}

// A descriptor of a directory, for trees whose paths pass PATH_MAX.
class DirFd {
public:
    // Takes ownership of fd. When check() throws, the object was never constructed and its
    // destructor does not run, so close() is not called with a negative number.
    explicit DirFd(int fd) : fd_(fd) { check(fd >= 0, "open directory"); }
    ~DirFd() { close(fd_); }
    DirFd(const DirFd &) = delete;
    DirFd &operator=(const DirFd &) = delete;
    int get() const { return fd_; }
    // Makes the directory name below this one and moves to it.
    void descend(const std::string &name)
    {
        check(mkdirat(fd_, name.c_str(), 0755) == 0, "mkdirat " + name);
        const int next = openat(fd_, name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        check(next >= 0, "openat " + name);
        // The parent is closed once the child is open, so one descriptor is held at any depth. If
        // openat() fails, fd_ is still the parent and the destructor closes it.
        close(fd_);
        fd_ = next;
    }

private:
    int fd_;
};

void makeFileAt(int dir, const std::string &name)
{
    // O_EXCL turns a name made twice into an error instead of silently reusing the first file.
    const int fd = openat(dir, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    check(fd >= 0, "create " + name);
    close(fd);
}

void makeLinkAt(int dir, const std::string &name, const std::string &target)
{
    check(symlinkat(target.c_str(), dir, name.c_str()) == 0, "symlink " + name);
}

// The parent of "a/b" is "a"; a name without a slash gives "", the key of the top in names_, and
// so does "" itself.
std::string parentOf(const std::string &relative)
{
    const std::string::size_type slash = relative.rfind('/');
    return slash == std::string::npos ? "" : relative.substr(0, slash);
}

// The modes separate the right to search from the right to list: for the owner 0100 can be
// searched but not listed, 0600 the other way round. A caller who is neither owner nor in the
// group has just the last digit, which leaves it something in 0711 and 0755.
constexpr unsigned kDirModes[] = {0000, 0100, 0300, 0500, 0600, 0700, 0711, 0755};
constexpr unsigned kLargeDirModes[] = {0755, 0744, 0711};
constexpr unsigned kChainLengths[] = {39, 40, 41};
// An entry with a name of n bytes has a path of 4,087 + n bytes, so names of 6 to 9 bytes give
// 4,093 to 4,096. PATH_MAX counts the closing null, which makes 4,095 the longest text a system
// call takes.
constexpr std::size_t kLengthDir = 4086;
constexpr unsigned kDeepLevels = 24;

std::string modeName(unsigned mode)
{
    char name[8];
    std::snprintf(name, sizeof name, "d%03o", mode);
    return name;
}

std::string deepName(unsigned level)
{
    return std::string(200, static_cast<char>('a' + level % 26));
}

} // namespace

FuzzedTree::FuzzedTree(const std::string &top) : top_(top)
{
    addEntries();
    addChains();
    addLargeDirectories();
    addLongPaths();
    addDeepTree();
    // Modes last: the directories had to be filled first.
    for (const unsigned mode : kDirModes)
        check(chmod((top_ + "/" + modeName(mode)).c_str(), mode) == 0, "chmod");
    for (const unsigned mode : kLargeDirModes)
        check(chmod((top_ + "/many" + modeName(mode)).c_str(), mode) == 0, "chmod");
}

// Makes a name available to the random paths. The directories len and deep and most links of the
// chains are not noted; they are reached through fixed_ or through other links.
void FuzzedTree::note(const std::string &dir, const std::string &name)
{
    names_[dir].push_back(name);
}

void FuzzedTree::addEntries()
{
    DirFd topFd(open(top_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    const int t = topFd.get();
    const auto dir = [&](const std::string &path) {
        check(mkdirat(t, path.c_str(), 0755) == 0, "mkdir " + path);
        // Without a slash rfind() gives npos, and npos + 1 wraps to 0, so the whole path is taken
        // as the name.
        note(parentOf(path), path.substr(path.rfind('/') + 1));
        // Creates the key even if nothing is put in the directory, as with name.d, so that
        // questions() still knows it as a directory to start from.
        names_[path];
    };
    const auto file = [&](const std::string &path) {
        makeFileAt(t, path);
        note(parentOf(path), path.substr(path.rfind('/') + 1));
    };
    const auto link = [&](const std::string &path, const std::string &target) {
        makeLinkAt(t, path, target);
        note(parentOf(path), path.substr(path.rfind('/') + 1));
    };

    file("f");
    file("f2");
    check(mkfifoat(t, "fifo", 0644) == 0, "mkfifo");
    note("", "fifo");
    // Device nodes need CAP_MKNOD; without it the constructor throws here.
    check(mknodat(t, "chr", S_IFCHR | 0644, makedev(1, 3)) == 0, "mknod chr");
    note("", "chr");
    check(mknodat(t, "blk", S_IFBLK | 0644, makedev(7, 0)) == 0, "mknod blk");
    note("", "blk");

    // Names that begin other names.
    dir("n");
    file("na");
    dir("nam");
    link("name", "n");
    dir("name.d");
    file("n/na");
    dir("n/n");
    dir("a b");
    file("a b/f");

    for (const unsigned mode : kDirModes) {
        const std::string d = modeName(mode);
        dir(d);
        file(d + "/f");
        dir(d + "/s");
        file(d + "/s/g");
        link(d + "/up", "..");
        link(d + "/self", ".");
        link(d + "/s/back", "../../f");
    }
    dir("dirs");
    dir("dirs/a");
    dir("dirs/a/b");
    dir("dirs/a/b/c");
    file("dirs/a/b/c/leaf");
    // 255 bytes is the longest name Linux takes for an entry. The pool in questions() also has one
    // of 256, which must fail.
    const std::string longName(255, 'L');
    dir(longName);
    file(longName + "/f");

    // Used by lup, which leaves the top and comes back in by its name; top_ must therefore not end
    // with a slash.
    const std::string topName = top_.substr(top_.rfind('/') + 1);
    // A ".." counts from where a link leads, as lw5 shows: lrel is d755/s, so lrel/.. is d755 and
    // s/back from there reaches f. Cutting "lrel/.." out of the text would leave s/back, which the
    // top does not have.
    const std::pair<const char *, std::string> links[] = {
        {"lrel", "d755/s"},
        {"labs", top_ + "/d755/s"},
        {"ldang", "missing/x"},
        {"ldangabs", "/nonexistent-quelt-canonical"},
        {"lfile", "f"},
        {"lfileslash", "f/"},
        {"lfilex", "f/x"},
        {"lfifo", "fifo"},
        {"lblk", "blk"},
        {"lroot", "/"},
        {"ldot", "."},
        {"ldotdot", ".."},
        {"ldots", "..."},
        {"lproc", "/proc/self/root"},
        {"lloop1", "lloop2"},
        {"lloop2", "lloop1"},
        {"lself", "lself"},
        {"lw1", "d755//s/./g/.."},
        {"lw2", "./d755/../d755/"},
        {"lw3", top_ + "//d755/./s//"},
        {"lw4", "dirs/a/../a/b/./c/"},
        {"lw5", "lrel/../s/back"},
        {"l000", "d000/s"},
        {"l100", "d100/s/g"},
        {"lup", "../" + topName + "/d755"},
        {"ldirslash", "d755/"},
    };
    // symlinkat() does not look at the target, so loops and dangling links need no special order.
    for (const auto &[name, target] : links)
        link(name, target);
}

// Chains of links: c<n>_0 reaches d755 after n links, one past the limit
// for n = 41.
void FuzzedTree::addChains()
{
    for (const unsigned length : kChainLengths) {
        const std::string stem = "c" + std::to_string(length) + "_";
        for (unsigned i = 0; i < length; ++i) {
            const std::string target = i + 1 < length ? stem + std::to_string(i + 1) : "d755";
            makeLinkAt(AT_FDCWD, top_ + "/" + stem + std::to_string(i), target);
        }
        note("", stem + "0");
        // A start in the middle stays well within the limit: c41_20 reaches d755 after 21 links,
        // although c41_0 fails.
        note("", stem + std::to_string(length / 2));
    }
}

// Directories below which so many names are asked that they are worth
// listing: subdirectories, files, links and FIFOs, every one asked.
void FuzzedTree::addLargeDirectories()
{
    for (const unsigned mode : kLargeDirModes) {
        const std::string dir = "many" + modeName(mode);
        check(mkdir((top_ + "/" + dir).c_str(), 0755) == 0, "mkdir " + dir);
        names_[dir];
        note("", dir);
        DirFd fd(open((top_ + "/" + dir).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        std::vector<std::string> entries;
        for (int i = 0; i < 80; ++i) {
            entries.push_back("s" + std::to_string(i));
            check(mkdirat(fd.get(), entries.back().c_str(), 0755) == 0, "mkdir");
        }
        for (int i = 0; i < 10; ++i) {
            entries.push_back("f" + std::to_string(i));
            makeFileAt(fd.get(), entries.back());
            entries.push_back("l" + std::to_string(i));
            // l0, l3, l6 and l9 lead out to the file f, l1, l4 and l7 to the directory s1 beside
            // them, and l2, l5 and l8 to nothing.
            makeLinkAt(fd.get(), entries.back(), i % 3 == 0 ? "../f" : i % 3 == 1 ? "s1" : "gone");
        }
        for (int i = 0; i < 5; ++i) {
            entries.push_back("p" + std::to_string(i));
            check(mkfifoat(fd.get(), entries.back().c_str(), 0644) == 0, "mkfifo");
        }
        for (const std::string &entry : entries) {
            note(dir, entry);
            // 105 entries with four endings make 420 questions for each of these directories. The
            // endings also ask files, FIFOs and dangling links as if they were directories.
            for (const char *suffix : {"", "/", "/..", "/x"})
                fixed_.push_back(top_ + "/" + dir + "/" + entry + suffix);
        }
    }
}

// A directory whose path is 4,086 bytes long, and entries in it whose
// paths are 4,093 to 4,096 bytes long: around the limit of a path text.
void FuzzedTree::addLongPaths()
{
    std::string path = top_ + "/len";
    check(mkdir(path.c_str(), 0755) == 0, "mkdir len");
    DirFd fd(open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    // A step adds 201 bytes and is taken while more than 202 are missing, so 2 to 202 remain for
    // the last slash and name. From 30 bytes, 20 steps give 4,050, and the last name gets 35. The
    // subtraction is unsigned: path must start out shorter than kLengthDir.
    while (kLengthDir - path.size() > 202) {
        fd.descend(std::string(200, 'm'));
        path += "/" + std::string(200, 'm');
    }
    const std::string last(kLengthDir - path.size() - 1, 'o');
    fd.descend(last);
    path += "/" + last;
    lengthDir_ = path;

    // Taken after the last descend(), which closes the descriptor it moves away from.
    const int d = fd.get();
    makeFileAt(d, "ffffff");                        // 4,093
    check(mkdirat(d, "eeeeee", 0755) == 0, "mkdir");  // 4,093
    check(mkdirat(d, "eeeeee/y", 0755) == 0, "mkdir");  // 4,095
    makeFileAt(d, "eeeeee/yy");                    // 4,096
    makeLinkAt(d, "kkkkkk", ".");                  // 4,093
    check(mkdirat(d, "ddddddd", 0755) == 0, "mkdir");  // 4,094
    makeFileAt(d, "ddddddd/x");                    // 4,096
    makeLinkAt(d, "jjjjjjj", "eeeeee/y");          // 4,094
    check(mkdirat(d, "gggggggg", 0755) == 0, "mkdir");  // 4,095
    makeLinkAt(d, "llllllll", "ddddddd");          // 4,095
    makeFileAt(d, "hhhhhhhhh");                    // 4,096

    // The text asked can be longer than the path it names: eeeeee with "/../ffffff" is 4,103 bytes
    // as written, for an entry whose path has 4,093.
    const char *names[] = {"",       "ffffff",  "eeeeee",   "kkkkkk",   "ddddddd",
                           "jjjjjjj", "gggggggg", "llllllll", "hhhhhhhhh", "missing"};
    const char *suffixes[] = {"", "/", "/.", "/..", "/x", "/y", "/yy", "/../ffffff", "//"};
    for (const char *name : names)
        for (const char *suffix : suffixes)
            fixed_.push_back(lengthDir_ + (*name ? "/" : "") + name + suffix);
}

// Directories 24 levels deep with names of 200 bytes: far past PATH_MAX,
// with links back up, out to the top and in from the top.
void FuzzedTree::addDeepTree()
{
    std::string relative = "deep";
    check(mkdir((top_ + "/deep").c_str(), 0755) == 0, "mkdir deep");
    DirFd fd(open((top_ + "/deep").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    // levels[i] is the path of level i relative to the top, with "deep" itself as level 0.
    std::vector<std::string> levels{relative};
    for (unsigned level = 1; level <= kDeepLevels; ++level) {
        fd.descend(deepName(level));
        relative += "/" + deepName(level);
        levels.push_back(relative);
        if (level == 10)
            makeLinkAt(fd.get(), "back", "../../../..");
        // Level 19 is 3,823 bytes below the top, which leaves room for top_ in the link's target,
        // itself bound by PATH_MAX. Two levels further the relative path alone has 4,225.
        if (level == 19)
            makeLinkAt(AT_FDCWD, top_ + "/ldeep", top_ + "/" + relative);
        if (level == 20)
            makeLinkAt(fd.get(), "top", top_ + "/f");
    }
    makeFileAt(fd.get(), "bottom");
    // Relative to the top and 4,828 bytes long, so a caller has to enter it in several steps.
    deepDir_ = relative;
    note("", "ldeep");

    const char *suffixes[] = {"", "/", "/back", "/back/f", "/top", "/bottom", "/..", "/../.."};
    for (const unsigned level : {0u, 1u, 5u, 10u, 11u, 15u, 19u, 20u, 21u, 24u})
        for (const char *suffix : suffixes) {
            fixed_.push_back(top_ + "/" + levels[level] + suffix);
            // The same place relative to the top, which must be the working directory for it.
            // Without top_ the text is shorter and can still fit where the absolute one is too
            // long.
            fixed_.push_back(levels[level] + suffix);
        }
    // Short texts that lead to level 20, because ldeep stands for the first 19 levels.
    for (const char *suffix : {"", "/", "/top", "/../top"})
        fixed_.push_back("ldeep/" + deepName(20) + suffix);
}

std::vector<std::string> FuzzedTree::questions(unsigned seed, std::size_t count) const
{
    RandomPick pick(seed);
    // A set, so that a name found in many directories, such as f, counts once in the draw.
    std::set<std::string> poolSet{".", "..", "...", "missing", std::string(256, 'L'),
                                  "proc", "self", "root", "nonexistent-quelt-canonical"};
    for (const auto &[dir, names] : names_)
        poolSet.insert(names.begin(), names.end());
    // The components of top_ join the pool, so that a path starting at "/" has a chance to find
    // its way back into the tree.
    for (std::string::size_type at = 1; at < top_.size();) {
        const std::string::size_type slash = top_.find('/', at);
        poolSet.insert(top_.substr(at, slash == std::string::npos ? slash : slash - at));
        at = slash == std::string::npos ? top_.size() : slash + 1;
    }
    const std::vector<std::string> pool(poolSet.begin(), poolSet.end());
    std::vector<std::string> dirs;
    for (const auto &entry : names_)
        dirs.push_back(entry.first);

    std::vector<std::string> out;
    out.reserve(count + fixed_.size() + 16);
    while (out.size() < count) {
        std::string path;
        std::string at;  // the directory of the tree the path names lexically
        // True while at is a directory in names_, whose entries can then be drawn. This steers the
        // choice of names and is no prediction: above the top, at simply stays "".
        bool known = true;
        switch (pick.below(20)) {
        case 0: case 1: case 2: case 3: case 4: case 5: case 6:
            path = top_;
            break;
        case 7: case 8: case 9: case 10:
            break;  // relative to top, the working directory
        case 11:
            path = "/";
            known = false;
            break;
        case 12:
            path = "/proc/self/root" + top_;
            break;
        default:
            at = dirs[pick.below(dirs.size())];
            path = at.empty() ? top_ : top_ + "/" + at;
            break;
        }
        const std::size_t components = 1 + pick.below(5);
        for (std::size_t i = 0; i < components; ++i) {
            // An empty path gets no separator, which keeps it relative.
            if (!path.empty() && path.back() != '/') {
                const std::size_t sep = pick.below(20);
                path += sep == 0 ? "//" : sep == 1 ? "/./" : "/";
            }
            const auto here = names_.find(at);
            std::string name;
            // Three in four names exist in the directory reached. The test for an empty list comes
            // first, so that below() is not asked for a number below 0.
            if (known && here != names_.end() && !here->second.empty() && pick.below(4) != 0)
                name = here->second[pick.below(here->second.size())];
            else
                name = pool[pick.below(pool.size())];
            path += name;
            const std::string next = at.empty() ? name : at + "/" + name;
            if (name == "..")
                at = parentOf(at);
            else if (name != ".")
                at = next;
            // Once false it stays false: after a file, a link or an unknown name the rest comes
            // from the pool.
            known = known && names_.count(at) != 0;
        }
        switch (pick.below(10)) {
        case 0: path += "/"; break;
        case 1: path += "/."; break;
        case 2: path += "/.."; break;
        default: break;
        }
        out.push_back(path);
    }
    // Added in full whatever count is, so the result is longer than count.
    out.insert(out.end(), fixed_.begin(), fixed_.end());
    // The limit on links holds for the whole path: c39_0/s/back follows 39 + 1 = 40 and passes,
    // c40_0/s/back follows 41 and does not.
    for (const char *special : {"", "/", ".", "..", "//", "///.", "/..", "f", "./f/", "f/.",
                                "c39_0/s/back", "c40_0/s/back", "c40_0", "c41_0",
                                "c39_0/up/c39_0"})
        out.push_back(special);
    return out;
}

} // namespace quelt_test
