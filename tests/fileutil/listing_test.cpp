#include <algorithm>
#include <sys/resource.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <sched.h>
#include <fcntl.h>
#include <unistd.h>
#include <cstring>
#include <cerrno>
#include <gtest/gtest.h>
#include <set>
#include <sys/stat.h>

#include "fileutil_support.h"
#include "mount_sandbox.h"
#include "quelt_core.h"

namespace {

using namespace fileutil_test;
using quelt_test::MountSandbox;
using Paths = std::vector<std::string>;

using Listing = char **(*)(const char *, int *);

// A listing's result, with the counter started at `initial`.
struct Listed {
    bool null;
    // The counter as the call left it; after a refusal this is still the starting value, not a
    // number of paths.
    int count;
    Paths paths;
};

Listed list(Listing listing, const std::string &path, int initial = 0)
{
    int count = initial;
    char **result = listing(path.c_str(), &count);
    Listed out{result == nullptr, count, {}};
    // A refused call leaves the counter at its start, for example 9 with a null result, so the
    // count is passed on only when there is an array to go with it.
    out.paths = takeList(result, result ? count : 0);
    return out;
}

// Takes its argument by value, so the caller's list keeps the order that the post-order checks
// depend on.
Paths sorted(Paths paths)
{
    std::sort(paths.begin(), paths.end());
    return paths;
}

// Every directory of the list comes after everything below it, each path
// once, and the listed directory last.
void expectPostOrder(const Paths &paths, const std::string &top)
{
    // A fatal assertion leaves this helper at once, which keeps back() below from being called on
    // an empty vector.
    ASSERT_FALSE(paths.empty());
    EXPECT_EQ(paths.back(), top);
    EXPECT_EQ(std::set<std::string>(paths.begin(), paths.end()).size(), paths.size());
    // For every pair i < j, the later path must not start with the earlier one plus "/". With
    // "t/x" before "t/x/f2", rfind finds the prefix at 0 and the check fails; the added slash
    // keeps a sibling such as "t/xy" from matching.
    for (size_t i = 0; i < paths.size(); ++i)
        for (size_t j = i + 1; j < paths.size(); ++j)
            EXPECT_NE(paths[j].rfind(paths[i] + "/", 0), 0u)
                << paths[j] << " comes after its directory " << paths[i];
}

// GoogleTest builds a new fixture object for each test, so each one starts with a sandbox of its
// own.
class Listings : public testing::Test {
protected:
    std::string at(const std::string &relative) const { return sandbox.path(relative); }

    MountSandbox sandbox;
};

TEST_F(Listings, EmptyDirectory)
{
    makeDir(at("empty"));
    // The counter counts from 0, whatever it held.
    const Listed files = list(get_file_list_from_dir, at("empty"), 7);
    // Null with 0 means the directory was read and held no files; a refusal would have left the 7.
    EXPECT_TRUE(files.null);
    EXPECT_EQ(files.count, 0);
    const Listed paths = list(get_path_list_from_dir, at("empty"), 7);
    // The listed directory is itself part of the path list, so even an empty one yields one entry.
    EXPECT_EQ(paths.paths, Paths{at("empty")});
    EXPECT_EQ(paths.count, 1);
    const Listed entries = list(get_dir_list, at("empty"), 7);
    EXPECT_TRUE(entries.null);
    EXPECT_EQ(entries.count, 0);
}

TEST_F(Listings, FileAndEmptySubdirectory)
{
    makeDir(at("d"));
    MountSandbox::writeFile(at("d/f"), "x");
    makeDir(at("d/s"));
    EXPECT_EQ(list(get_file_list_from_dir, at("d"), 3).paths, Paths{at("d/f")});
    // The trailing slash given here must not show up in the results, neither doubled before a name
    // nor at the end of the directory's own path.
    const Listed paths = list(get_path_list_from_dir, at("d") + "/");
    ASSERT_EQ(paths.count, 3);
    // The file and the subdirectory may come in either order, so only these two are sorted; the
    // directory itself must stay third.
    EXPECT_EQ(sorted({paths.paths[0], paths.paths[1]}), (Paths{at("d/f"), at("d/s")}));
    EXPECT_EQ(paths.paths[2], at("d"));
    const Listed entries = list(get_dir_list, at("d"));
    EXPECT_EQ(entries.count, 2);
    EXPECT_EQ(sorted(entries.paths), (Paths{at("d/f"), at("d/s")}));
}

TEST_F(Listings, ChainListsInPostOrder)
{
    MountSandbox::makeDirs(at("top/a/b"));
    MountSandbox::writeFile(at("top/a/b/f"), "x");
    EXPECT_EQ(list(get_file_list_from_dir, at("top")).paths, Paths{at("top/a/b/f")});
    // With a single entry in each directory only one post-order exists, so the list is compared
    // unsorted.
    EXPECT_EQ(list(get_path_list_from_dir, at("top")).paths,
              (Paths{at("top/a/b/f"), at("top/a/b"), at("top/a"), at("top")}));
    EXPECT_EQ(list(get_dir_list, at("top")).paths, Paths{at("top/a")});
}

TEST_F(Listings, BranchingTreeListsEveryPathOnceInPostOrder)
{
    for (const char *dir : {"t", "t/x", "t/x/y", "t/x/empty", "t/z"})
        makeDir(at(dir));
    for (const char *file : {"t/.hidden", "t/f1", "t/x/f2", "t/x/y/f3", "t/z/f4", "t/z/f5"})
        MountSandbox::writeFile(at(file), "x");
    // A FIFO is neither a regular file nor a directory; the file listing still has to name it.
    makeFifo(at("t/x/pipe"));

    const Listed files = list(get_file_list_from_dir, at("t"));
    EXPECT_EQ(files.count, static_cast<int>(files.paths.size()));
    EXPECT_EQ(sorted(files.paths),
              sorted({at("t/.hidden"), at("t/f1"), at("t/x/f2"), at("t/x/y/f3"),
                      at("t/z/f4"), at("t/z/f5"), at("t/x/pipe")}));

    const Listed paths = list(get_path_list_from_dir, at("t"));
    // Seven non-directories (six files and the FIFO) plus five directories, the top included.
    EXPECT_EQ(paths.count, 12);
    expectPostOrder(paths.paths, at("t"));
    EXPECT_EQ(sorted(paths.paths),
              sorted({at("t/.hidden"), at("t/f1"), at("t/x/f2"), at("t/x/y/f3"),
                      at("t/z/f4"), at("t/z/f5"), at("t/x/pipe"), at("t/x/y"),
                      at("t/x/empty"), at("t/x"), at("t/z"), at("t")}));

    EXPECT_EQ(sorted(list(get_dir_list, at("t")).paths),
              sorted({at("t/.hidden"), at("t/f1"), at("t/x"), at("t/z")}));
}

TEST_F(Listings, DotDotAnywhereRefusesOnlyTheFileListing)
{
    MountSandbox::makeDirs(at("build..old/sub"));
    MountSandbox::writeFile(at("build..old/f"), "x");
    // Refused before anything is read: the counter is left alone.
    const Listed files = list(get_file_list_from_dir, at("build..old"), 5);
    EXPECT_TRUE(files.null);
    EXPECT_EQ(files.count, 5);
    // Here ".." is a real path component, while above it was only part of a name; both are
    // refused.
    EXPECT_TRUE(list(get_file_list_from_dir, at("build..old/sub/..")).null);
    EXPECT_EQ(list(get_path_list_from_dir, at("build..old")).paths.size(), 3u);
    EXPECT_EQ(list(get_dir_list, at("build..old")).paths.size(), 2u);
}

TEST_F(Listings, SubdirectoryNamedWithDotDotIsLeftOutOfTheFileListing)
{
    MountSandbox::makeDirs(at("t/x..y/deep"));
    MountSandbox::writeFile(at("t/x..y/deep/f"), "x");
    MountSandbox::writeFile(at("t/a..b"), "x"); // a file: listed
    // Leaving out "x..y" drops all below it too, so "deep/f" is missing although its own name is
    // harmless.
    EXPECT_EQ(list(get_file_list_from_dir, at("t")).paths, Paths{at("t/a..b")});
    EXPECT_EQ(sorted(list(get_path_list_from_dir, at("t")).paths),
              sorted({at("t/a..b"), at("t/x..y/deep/f"), at("t/x..y/deep"), at("t/x..y"),
                      at("t")}));
}

TEST_F(Listings, LinkToADirectoryAsTheListedPath)
{
    MountSandbox::makeDirs(at("target/sub"));
    MountSandbox::writeFile(at("target/f"), "x");
    MountSandbox::writeFile(at("target/sub/g"), "x");
    makeSymlink("target", at("link"));

    const Listed files = list(get_file_list_from_dir, at("link"), 2);
    EXPECT_TRUE(files.null);
    EXPECT_EQ(files.count, 2);
    // Entries right in the target under the link's path; a subdirectory's
    // list, itself included, under the path its own call resolved; and the
    // link's path last.
    const Paths paths = list(get_path_list_from_dir, at("link")).paths;
    ASSERT_EQ(paths.size(), 4u);
    EXPECT_EQ(paths.back(), at("link"));
    EXPECT_EQ(sorted(paths), sorted({at("link/f"), at("target/sub/g"), at("target/sub"),
                                     at("link")}));
    // This listing never goes down into "sub", so both entries keep the link's path, unlike the
    // path list above.
    EXPECT_EQ(sorted(list(get_dir_list, at("link")).paths),
              sorted({at("link/f"), at("link/sub")}));
}

TEST_F(Listings, LinksInsideTheTreeAreListedNeverDescended)
{
    MountSandbox::makeDirs(at("elsewhere"));
    MountSandbox::writeFile(at("elsewhere/hidden"), "x");
    makeDir(at("t"));
    makeSymlink(at("elsewhere"), at("t/dirlink"));
    makeSymlink(at("elsewhere/hidden"), at("t/filelink"));
    makeSymlink(at("missing"), at("t/dangling"));
    // Already in sorted order, as the comparisons below sort only the result.
    const Paths links = {at("t/dangling"), at("t/dirlink"), at("t/filelink")};
    EXPECT_EQ(sorted(list(get_file_list_from_dir, at("t")).paths), links);
    Paths withTop = links;
    withTop.push_back(at("t"));
    // The top is a prefix of the other paths and so sorts first, though it was appended last;
    // hence the sort on both sides.
    EXPECT_EQ(sorted(list(get_path_list_from_dir, at("t")).paths), sorted(withTop));
    EXPECT_EQ(sorted(list(get_dir_list, at("t")).paths), links);
}

TEST_F(Listings, RefusalsGiveNullAndLeaveTheCounter)
{
    MountSandbox::writeFile(at("file"), "x");
    makeDir(at("d"));
    for (Listing listing : {get_file_list_from_dir, get_path_list_from_dir, get_dir_list}) {
        for (const std::string &path : {at("file"), at("missing")}) {
            const Listed result = list(listing, path, 9);
            EXPECT_TRUE(result.null) << path;
            EXPECT_EQ(result.count, 9) << path;
        }
        int count = 4;
        EXPECT_EQ(listing(nullptr, &count), nullptr);
        EXPECT_EQ(count, 4);
        // The directory is a valid one, so the null counter alone causes this refusal.
        EXPECT_EQ(listing(at("d").c_str(), nullptr), nullptr);
    }
}

// A subdirectory nobody may open, listed by an unprivileged child.
TEST_F(Listings, UnreadableSubdirectory)
{
    QUELT_REQUIRE_MOUNTS();
    // The child needs search permission on the sandbox's top directory to reach the tree once it
    // is no longer root.
    ASSERT_EQ(chmod(sandbox.top().c_str(), 0755), 0);
    makeDir(at("t"));
    MountSandbox::writeFile(at("t/f"), "x");
    // Mode 0 would not stop root, which is why the listing has to run as another user.
    makeDir(at("t/locked"), 0);
    const Report report = parseReport(runAsNobody("/", [&] {
        std::string out;
        for (const std::string &p : list(get_file_list_from_dir, at("t")).paths)
            addToReport(out, "files", p);
        for (const std::string &p : list(get_path_list_from_dir, at("t")).paths)
            addToReport(out, "paths", p);
        return out;
    }));
    EXPECT_EQ(report.at("files"), Paths{at("t/f")});
    ASSERT_EQ(report.at("paths").size(), 3u);
    // The locked directory is still named, since its parent can be read; only its contents stay
    // unknown, and its siblings are not lost.
    EXPECT_EQ(sorted(report.at("paths")), sorted({at("t/f"), at("t/locked"), at("t")}));
}

// The root directory, in a chroot whose /proc shows the child alone.
TEST(RootListings, PathsBelowTheRootHaveASingleSlash)
{
    QUELT_REQUIRE_MOUNTS();
    MountSandbox sandbox;
    const std::string root = sandbox.path("root");
    makeDir(root);
    makeDir(root + "/d");
    MountSandbox::writeFile(root + "/f", "x");
    MountSandbox::writeFile(root + "/d/g", "x");
    sandbox.mount("proc", root + "/proc", "proc", 0, "hidepid=invisible,subset=pid");
    const Report report = parseReport(runAsNobody(root, [] {
        std::string out;
        // What lies below /proc depends on the running process, so it is kept out of the exact
        // comparison.
        for (const std::string &p : list(get_file_list_from_dir, "/").paths)
            if (p.rfind("/proc/", 0) != 0)
                addToReport(out, "files", p);
        const Paths paths = list(get_path_list_from_dir, "/").paths;
        // Joining "/" and "d" with another slash would give "//d"; such paths and empty ones are
        // reported under a key that must stay absent.
        for (const std::string &p : paths)
            if (p.find("//") != std::string::npos || p.empty())
                addToReport(out, "malformed", p);
        // The placeholder avoids back() on an empty list and makes the parent's comparison with
        // "/" fail.
        addToReport(out, "last", paths.empty() ? "NONE" : paths.back());
        for (const std::string &p : list(get_dir_list, "/").paths)
            addToReport(out, "entries", p);
        return out;
    }));
    EXPECT_EQ(sorted(report.at("files")), (Paths{"/d/g", "/f"}));
    EXPECT_EQ(report.count("malformed"), 0u);
    EXPECT_EQ(report.at("last"), Paths{"/"});
    // The mount point itself is an ordinary entry of the root, so /proc belongs here although its
    // contents were filtered above.
    EXPECT_EQ(sorted(report.at("entries")), (Paths{"/d", "/f", "/proc"}));
}

// The limit of open descriptors set a few above those in use, in a child:
// a tree deeper than that is listed whole or not at all, never without its
// deep entries.
TEST_F(Listings, TreeDeeperThanTheDescriptorLimitIsListedWholeOrNotAtAll)
{
    makeDir(at("deep"));
    makeDeepTree(at("deep"), 60, 3);
    const std::string top = at("deep");
    const std::string out = quelt_test::runInChroot("/", [&] {
        const int lowest = dup(0);
        close(lowest);
        const struct rlimit low = {rlim_t(lowest + 8), rlim_t(lowest + 8)};
        if (setrlimit(RLIMIT_NOFILE, &low) != 0)
            return std::string("setrlimit failed");
        std::string results;
        for (Listing listing : {get_file_list_from_dir, get_path_list_from_dir}) {
            errno = 0;
            const Listed result = list(listing, top, 9);
            results += std::to_string(result.null) + " " + std::to_string(result.count) + " " +
                       std::strerror(errno) + "\n";
        }
        return results;
    });
    const std::string failed = "1 9 " + std::string(std::strerror(EMFILE)) + "\n";
    EXPECT_EQ(out, failed + failed);
    // With descriptors enough, all of it.
    EXPECT_EQ(list(get_file_list_from_dir, top).paths.size(), 1u);
    EXPECT_EQ(list(get_path_list_from_dir, top).paths.size(), 62u);
}

// A directory of another mount namespace, through /proc/PID/root: the
// kernel reports its path as that namespace sees it, which here names a
// different directory. The listing fails rather than name the caller's
// own files.
TEST_F(Listings, DirectoryOfAnotherMountNamespaceThroughProcIsNotListed)
{
    QUELT_REQUIRE_MOUNTS();
    MountSandbox::writeFile(at("ns/only/mine"), "here");
    int ready[2], gate[2];
    ASSERT_EQ(pipe(ready), 0);
    ASSERT_EQ(pipe(gate), 0);
    const std::string ns = at("ns");
    const pid_t child = fork();
    if (child == 0) {
        close(ready[0]);
        close(gate[1]);
        char byte = 0;
        if (unshare(CLONE_NEWNS) == 0 &&
            mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0 &&
            mount("quelt_ns", ns.c_str(), "tmpfs", 0, nullptr) == 0 &&
            mkdir((ns + "/only").c_str(), 0755) == 0) {
            const int fd = open((ns + "/only/theirs").c_str(), O_WRONLY | O_CREAT, 0644);
            close(fd);
            byte = 1;
        }
        (void)!write(ready[1], &byte, 1);
        (void)!read(gate[0], &byte, 1);
        _exit(0);
    }
    close(ready[1]);
    close(gate[0]);
    char byte = 0;
    ASSERT_EQ(read(ready[0], &byte, 1), 1);
    ASSERT_EQ(byte, 1);
    const std::string through = "/proc/" + std::to_string(child) + "/root" + at("ns/only");
    const Listed files = list(get_file_list_from_dir, through, 5);
    close(gate[1]);
    waitpid(child, nullptr, 0);
    close(ready[0]);
    EXPECT_TRUE(files.null) << (files.paths.empty() ? "" : files.paths[0]);
    EXPECT_EQ(files.count, 5);
}

} // namespace
