/*
 * Runs remove_dir, copy_file and copy_dir on real files and directories. Every test builds its
 * tree inside a sandbox of its own, makes the calls, then checks the result code, what is on disk
 * afterwards and, where a message matters, the exact text on standard error. A result code alone
 * proves little here, since removals and copies can return 0 although entries were passed over, so
 * most checks come in pairs of code and disk state. Tests that need another user, a read-only
 * mount or a full file system run only where mounts are allowed.
 */
#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include "fileutil_support.h"
#include "mount_sandbox.h"
#include "quelt_core.h"

namespace {

using namespace fileutil_test;
using quelt_test::MountSandbox;

// Builds the line perror() would write, so captured output can be compared whole: ("opendir
// error", ENOTDIR) gives "opendir error: " plus the system's text for ENOTDIR and a newline.
std::string perrorLine(const char *message, int error)
{
    return std::string(message) + ": " + std::strerror(error) + "\n";
}

// googletest constructs the fixture anew for each test, so no test sees another's files. The
// aliases below only give the suites their own names.
class FileTree : public testing::Test {
protected:
    std::string at(const std::string &relative) const { return sandbox.path(relative); }

    MountSandbox sandbox;
};

// ---- remove_dir -----------------------------------------------------------

using RemoveDir = FileTree;

TEST_F(RemoveDir, SingleObjects)
{
    MountSandbox::writeFile(at("file"), "x");
    makeSymlink("file", at("link"));
    makeDir(at("a"));
    // Capturing starts before the first call, so the empty text checked at the end covers all the
    // calls, the refused ones included.
    StderrCapture stderrText;
    // A path that does not exist counts as already removed.
    EXPECT_EQ(remove_dir(at("missing").c_str()), 0);
    EXPECT_EQ(remove_dir(at("file").c_str()), 0);
    EXPECT_FALSE(exists(at("file")));
    EXPECT_EQ(remove_dir(at("link").c_str()), -1);
    EXPECT_TRUE(exists(at("link")));
    // The path resolves to an existing directory, so only its ".." can be the cause of the
    // refusal. The directory has to survive this step, because the removal with a trailing '/'
    // below needs it.
    EXPECT_EQ(remove_dir(at("a/../a").c_str()), -1);
    EXPECT_TRUE(exists(at("a")));
    EXPECT_EQ(remove_dir(nullptr), -1);
    EXPECT_EQ(remove_dir((at("a") + "/").c_str()), 0);
    EXPECT_FALSE(exists(at("a")));
    EXPECT_EQ(stderrText.text(), "");
}

// A trailing '/' makes the kernel follow a final symbolic link: the link
// is refused as without it, and what it points to stays whole; listed, it
// is refused too.
TEST_F(RemoveDir, TrailingSlashDoesNotFollowALink)
{
    // No directory is made beforehand: the test relies on writeFile making the missing parents.
    MountSandbox::writeFile(at("outside/sub/file"), "x");
    makeSymlink(at("outside"), at("link"));
    makeSymlink("outside/sub", at("relative"));
    for (const char *name : {"link/", "link//", "relative/"}) {
        EXPECT_EQ(remove_dir(at(name).c_str()), -1) << name;
        // An arbitrary starting value: finding it unchanged shows that a refused listing does not
        // touch the caller's count.
        int count = 7;
        EXPECT_EQ(get_file_list_from_dir(at(name).c_str(), &count), nullptr) << name;
        EXPECT_EQ(count, 7) << name;
    }
    EXPECT_TRUE(exists(at("outside/sub/file")));
    EXPECT_TRUE(exists(at("link")));
    // A directory written with trailing slashes is removed as ever.
    EXPECT_EQ(remove_dir((at("outside") + "//").c_str()), 0);
    EXPECT_FALSE(exists(at("outside")));
}

TEST_F(RemoveDir, PathThatCannotBeExaminedIsReported)
{
    MountSandbox::writeFile(at("file"), "x");
    StderrCapture stderrText;
    // The lookup goes through a regular file and fails with ENOTDIR rather than ENOENT, so this is
    // not the harmless "missing" case that returns 0.
    EXPECT_EQ(remove_dir(at("file/x").c_str()), -2);
    // Checked before the captured text is fetched, as that may make calls that change errno.
    EXPECT_EQ(errno, ENOTDIR);
    EXPECT_EQ(stderrText.text(), perrorLine("get directory stat error", ENOTDIR));
}

// perror() on a standard error open for writing only changes errno
// itself: the failure is still told by the errno of the call that failed.
TEST_F(RemoveDir, ErrnoOfAPrintedFailureSurvivesTheMessage)
{
    MountSandbox::writeFile(at("file"), "x");
    makeDir(at("dst"));
    const std::string log = at("stderr.log");
    // A chroot to "/" leaves path names as they are, so the sandbox paths still work inside.
    const std::string out = quelt_test::runInChroot("/", [&] {
        const int fd = open(log.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
        if (fd < 0 || dup2(fd, STDERR_FILENO) < 0)
            return std::string("no stderr");
        errno = 0;
        const int removed = remove_dir(at("file/x").c_str());
        const int removeErrno = errno;
        // Both calls are expected to fail with ENOTDIR. Without this reset, the value left by the
        // first could pass for the second's.
        errno = 0;
        // The source is a regular file, so copy_dir fails when it tries to open it as a directory.
        const int copied = copy_dir(at("file").c_str(), at("dst").c_str());
        const int copyErrno = errno;
        return std::to_string(removed) + " " + std::strerror(removeErrno) + "\n" +
               std::to_string(copied) + " " + std::strerror(copyErrno) + "\n";
    });
    EXPECT_EQ(out, "-2 " + std::string(std::strerror(ENOTDIR)) + "\n-2 " +
                       std::strerror(ENOTDIR) + "\n");
    EXPECT_NE(readFile(log).find("get directory stat error"), std::string::npos);
    EXPECT_NE(readFile(log).find("opendir error"), std::string::npos);
}

TEST_F(RemoveDir, NamedPipeStaysWithItsDirectories)
{
    MountSandbox::makeDirs(at("t/sub"));
    makeFifo(at("t/sub/pipe"));
    makeFifo(at("lonely"));
    MountSandbox::writeFile(at("t/f"), "x");
    StderrCapture stderrText;
    // Leaving the pipe in place still counts as success; only the message tells of it.
    EXPECT_EQ(remove_dir(at("lonely").c_str()), 0);
    EXPECT_TRUE(exists(at("lonely")));
    EXPECT_EQ(remove_dir(at("t").c_str()), 0);
    EXPECT_TRUE(exists(at("t/sub/pipe")));
    EXPECT_FALSE(exists(at("t/f")));
    const std::string text = stderrText.text();
    EXPECT_EQ(text.rfind("unknow file type!: ", 0), 0u) << text;
    // One line for each pipe, "lonely" and "t/sub/pipe". The directories t and t/sub, which stay
    // because they are not empty, add no line of their own.
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 2) << text;
}

// Whatever stays keeps the directories above it: the link holds keep/deeper and keep. Two dots
// anywhere in a name are enough for an entry to stay, so "a..b" and "x..y" remain although neither
// leads to a parent. The result is 0 all the same.
TEST_F(RemoveDir, LinksAndDotDotNamesInsideTheTreeStay)
{
    MountSandbox::makeDirs(at("t/keep/deeper"));
    MountSandbox::makeDirs(at("t/gone/deeper"));
    MountSandbox::makeDirs(at("t/x..y/inner"));
    MountSandbox::makeDirs(at("outside"));
    MountSandbox::writeFile(at("outside/precious"), "x");
    makeSymlink(at("outside"), at("t/keep/deeper/link"));
    MountSandbox::writeFile(at("t/gone/deeper/f"), "x");
    MountSandbox::writeFile(at("t/.hidden"), "x");
    MountSandbox::writeFile(at("t/a..b"), "x");
    StderrCapture stderrText;
    EXPECT_EQ(remove_dir(at("t").c_str()), 0);
    EXPECT_TRUE(exists(at("t/keep/deeper/link")));
    EXPECT_TRUE(exists(at("t/x..y/inner")));
    EXPECT_TRUE(exists(at("t/a..b")));
    EXPECT_FALSE(exists(at("t/gone")));
    EXPECT_FALSE(exists(at("t/.hidden")));
    EXPECT_EQ(readFile(at("outside/precious")), "x");
    EXPECT_EQ(stderrText.text(), "");
}

TEST_F(RemoveDir, LongEntryPathsAreRemovedCompletely)
{
    // Entry paths well over 127 characters, and beyond PATH_MAX at depth.
    const std::string wide(120, 'w');
    MountSandbox::makeDirs(at("t/" + wide + "/" + wide));
    MountSandbox::writeFile(at("t/" + wide + "/" + wide + "/" + wide), "x");
    MountSandbox::writeFile(at("t/" + wide + "/" + std::string(200, 'f')), "x");
    // Two files whose names agree in their first 120 characters.
    MountSandbox::writeFile(at("t/" + wide + "1"), "x");
    // The names differ only in their 121st character, so a path cut short before it would make the
    // two files look like one.
    MountSandbox::writeFile(at("t/" + wide + "2"), "x");
    makeDir(at("t/deep"));
    // Thirty levels of 200 characters and a '/' come to 30 * 201 = 6030, past the 4096 of
    // PATH_MAX. No single system call can be given the whole path of the deepest directory.
    ASSERT_GT(makeDeepTree(at("t/deep"), 30, 200), 6000u);
    StderrCapture stderrText;
    EXPECT_EQ(remove_dir(at("t").c_str()), 0);
    EXPECT_FALSE(exists(at("t")));
    EXPECT_EQ(stderrText.text(), "");
    // Should anything stay, the sandbox could not reach it by its path.
    if (exists(at("t"))) {
        EXPECT_EQ(std::system(("rm -rf '" + at("t") + "'").c_str()), 0);
    }
}

TEST_F(RemoveDir, DirectoryThatCannotBeOpenedIsReported)
{
    QUELT_REQUIRE_MOUNTS();
    // Opens the sandbox to other users, so that the refusal comes from "locked" itself and not
    // from a directory above it.
    ASSERT_EQ(chmod(sandbox.top().c_str(), 0755), 0);
    makeDir(at("locked"), 0);
    // Mode 0 shuts out even the owner. Root would pass regardless of the mode, which is why the
    // call is made as nobody.
    ASSERT_EQ(chown(at("locked").c_str(), 65534, 65534), 0);
    const std::string out = runAsNobody("/", [&] {
        StderrCapture stderrText;
        const int result = remove_dir(at("locked").c_str());
        return std::to_string(result) + " " + stderrText.text();
    });
    EXPECT_EQ(out, "-2 " + perrorLine("opendir error", EACCES));
    EXPECT_TRUE(exists(at("locked")));
}

// ---- copy_file --------------------------------------------------------------

using CopyFile = FileTree;

TEST_F(CopyFile, CopiesEveryByteAndReplacesTheDestination)
{
    std::string big;
    // The size, 102417 bytes, is no multiple of a usual buffer size, so the last read is a short
    // one. i * 7 alone would repeat every 256 bytes; i / 1024 shifts each KiB by one (byte 0 is 0,
    // byte 1024 is 7169, that is 1 modulo 256), so lost or swapped blocks show up.
    for (int i = 0; i < 100 * 1024 + 17; ++i)
        big += static_cast<char>(i * 7 + i / 1024);
    MountSandbox::writeFile(at("big"), big);
    MountSandbox::writeFile(at("empty"), "");
    MountSandbox::writeFile(at("short"), "abc");
    MountSandbox::writeFile(at("dest"), std::string(5000, 'z'));
    EXPECT_EQ(copy_file(at("big").c_str(), at("copy").c_str()), 0);
    EXPECT_EQ(readFile(at("copy")), big);
    // Three bytes replace 5000: any old tail left behind would show after "abc".
    EXPECT_EQ(copy_file(at("short").c_str(), at("dest").c_str()), 0);
    EXPECT_EQ(readFile(at("dest")), "abc");
    EXPECT_EQ(copy_file(at("empty").c_str(), at("copy").c_str()), 0);
    EXPECT_EQ(readFile(at("copy")), "");
}

TEST_F(CopyFile, RefusalsCreateAndChangeNothing)
{
    MountSandbox::writeFile(at("src"), "data");
    MountSandbox::writeFile(at("victim"), "keep");
    makeSymlink("src", at("srclink"));
    makeSymlink("victim", at("destlink"));
    makeDir(at("dir"));
    struct Case {
        const char *source; // below the tree; nullptr for NULL
        const char *destination;
    };
    // Each case has one cause of refusal. "dir/../src", for example, names an existing regular
    // file, so only the ".." can be to blame.
    const Case cases[] = {
        {nullptr, "out"},          {"src", nullptr},       {"dir/../src", "out"},
        {"src", "dir/../out"},     {"srclink", "out"},     {"src", "destlink"},
        {"missing", "out"},        {"dir", "out"},         {"src", "nodir/out"},
    };
    for (const Case &c : cases) {
        const std::string source = c.source ? at(c.source) : "";
        const std::string destination = c.destination ? at(c.destination) : "";
        EXPECT_EQ(copy_file(c.source ? source.c_str() : nullptr,
                            c.destination ? destination.c_str() : nullptr),
                  -1)
            << (c.source ? c.source : "NULL") << " -> "
            << (c.destination ? c.destination : "NULL");
    }
    EXPECT_FALSE(exists(at("out")));
    // Writing through destlink would have put "data" here.
    EXPECT_EQ(readFile(at("victim")), "keep");
}

// Sources are opened read-only: a file on a read-only file system (a
// read-only /usr), one the caller may not write, and a running program
// (this test's own) are copied whole.
TEST_F(CopyFile, SourcesTheCallerMayNotWriteAreCopied)
{
    QUELT_REQUIRE_MOUNTS();
    // Lets nobody create its copy in the sandbox further down.
    ASSERT_EQ(chmod(sandbox.top().c_str(), 0777), 0);
    MountSandbox::writeFile(at("rw/src"), "data");
    MountSandbox::writeFile(at("rw/tree/f"), "tree data");
    sandbox.bind(at("rw"), at("ro"));
    // The bind has to exist first: Linux takes the read-only flag for a bind mount in a remount.
    // With MS_BIND it applies to this mount only, so the same files stay writable under "rw".
    ASSERT_EQ(::mount(nullptr, at("ro").c_str(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY,
                      nullptr),
              0);
    EXPECT_EQ(copy_file(at("ro/src").c_str(), at("out").c_str()), 0);
    EXPECT_EQ(readFile(at("out")), "data");
    makeDir(at("dst"));
    EXPECT_EQ(copy_dir(at("ro/tree").c_str(), at("dst").c_str()), 0);
    EXPECT_EQ(readFile(at("dst/tree/f")), "tree data");

    MountSandbox::writeFile(at("locked"), "locked data");
    ASSERT_EQ(chmod(at("locked").c_str(), 0444), 0);
    const std::string out = runAsNobody("/", [&] {
        return std::to_string(copy_file(at("locked").c_str(), at("nobodys").c_str()));
    });
    EXPECT_EQ(out, "0");
    EXPECT_EQ(readFile(at("nobodys")), "locked data");

    char self[4096] = {};
    // readlink() adds no terminator; the zeroed buffer with one byte held back supplies it.
    ASSERT_GT(readlink("/proc/self/exe", self, sizeof self - 1), 0);
    // Linux refuses to open a running program for writing (ETXTBSY), so this succeeds only if the
    // source is opened for reading alone.
    EXPECT_EQ(copy_file(self, at("program").c_str()), 0);
    // Compared as a bool, so that a failure does not print two whole binaries.
    EXPECT_TRUE(readFile(at("program")) == readFile(self));
}

TEST_F(CopyFile, CopyOntoAFullFileSystemFails)
{
    QUELT_REQUIRE_MOUNTS();
    // 64 KiB of room for a file of 256 KiB: the copy has to run out of space part way.
    sandbox.mount("quelt_tiny", at("tiny"), "tmpfs", 0, "size=64k");
    MountSandbox::writeFile(at("big"), std::string(256 * 1024, 'b'));
    errno = 0;
    EXPECT_EQ(copy_file(at("big").c_str(), at("tiny/copy").c_str()), -1);
    EXPECT_EQ(errno, ENOSPC);
}

// ---- copy_dir ---------------------------------------------------------------

class CopyDir : public FileTree {
protected:
    // The expected modes depend on the mask, so it is fixed here. It belongs to the whole process
    // and is therefore put back in TearDown, which also runs after a failed assertion.
    void SetUp() override { savedMask = umask(022); }
    void TearDown() override { umask(savedMask); }

    mode_t savedMask = 0;
};

TEST_F(CopyDir, CopiesTheTreeWithPermissionBits)
{
    MountSandbox::makeDirs(at("a"));
    makeDir(at("a/src"), 0710);
    makeDir(at("a/src/sub"), 0777); // the file-creation mask applies: 0755
    makeDir(at("a/src/sub/deeper"), 0700);
    MountSandbox::writeFile(at("a/src/f"), "one");
    MountSandbox::writeFile(at("a/src/.dot"), "dot");
    MountSandbox::writeFile(at("a/src/sub/deeper/g"), "two");
    makeDir(at("dst"));
    EXPECT_EQ(copy_dir(at("a/src").c_str(), at("dst").c_str()), 0);
    // The mask 022 takes away write permission for group and others: 0710 and 0700 have none to
    // lose and come through whole, while 0777 becomes 0755.
    EXPECT_EQ(permissionBits(at("dst/src")), 0710u);
    EXPECT_EQ(permissionBits(at("dst/src/sub")), 0755u);
    EXPECT_EQ(permissionBits(at("dst/src/sub/deeper")), 0700u);
    EXPECT_EQ(readFile(at("dst/src/f")), "one");
    EXPECT_EQ(readFile(at("dst/src/.dot")), "dot");
    EXPECT_EQ(readFile(at("dst/src/sub/deeper/g")), "two");
    // Written with trailing slashes, the same copy is made.
    makeDir(at("dst2"));
    EXPECT_EQ(copy_dir((at("a/src") + "/").c_str(), (at("dst2") + "/").c_str()), 0);
    EXPECT_EQ(readFile(at("dst2/src/sub/deeper/g")), "two");
}

// Entries refused inside the tree do not show in the result: copy_dir still returns 0 and copies
// the rest, here "kept".
TEST_F(CopyDir, WhatTheNestedCallsRefuseStaysOut)
{
    MountSandbox::makeDirs(at("a/src/x..y"));
    MountSandbox::makeDirs(at("elsewhere/inner"));
    MountSandbox::writeFile(at("elsewhere/file"), "e");
    MountSandbox::writeFile(at("a/src/a..b"), "x");
    MountSandbox::writeFile(at("a/src/kept"), "k");
    makeSymlink(at("elsewhere/file"), at("a/src/filelink"));
    makeSymlink(at("elsewhere"), at("a/src/dirlink"));
    makeSymlink(at("missing"), at("a/src/dangling"));
    makeFifo(at("a/src/pipe"));
    makeDir(at("dst"));
    StderrCapture stderrText;
    EXPECT_EQ(copy_dir(at("a/src").c_str(), at("dst").c_str()), 0);
    EXPECT_EQ(readFile(at("dst/src/kept")), "k");
    EXPECT_FALSE(exists(at("dst/src/x..y")));
    EXPECT_FALSE(exists(at("dst/src/a..b")));
    EXPECT_FALSE(exists(at("dst/src/filelink")));
    EXPECT_FALSE(exists(at("dst/src/dangling")));
    EXPECT_FALSE(exists(at("dst/src/pipe")));
    // A link to a directory becomes an empty directory of its name.
    EXPECT_EQ(path_is_dir(at("dst/src/dirlink").c_str()), 1);
    // "elsewhere" does hold "inner", so its absence shows that the link was not followed.
    EXPECT_FALSE(exists(at("dst/src/dirlink/inner")));
    EXPECT_EQ(stderrText.text().rfind("unknow file type!: ", 0), 0u);
}

// Separates the failures by code: -1 for refused arguments, -2 for a source or destination that is
// missing, -4 when the new directory cannot be made.
TEST_F(CopyDir, Results)
{
    MountSandbox::makeDirs(at("a/src"));
    MountSandbox::makeDirs(at("a/x..y"));
    MountSandbox::writeFile(at("a/src/f"), "x");
    MountSandbox::makeDirs(at("dst/src"));
    MountSandbox::makeDirs(at("other"));
    struct Case {
        const char *source; // below the tree; nullptr for NULL
        const char *destination;
        int expected;
    };
    const Case cases[] = {
        {nullptr, "other", -1},
        {"a/src", nullptr, -1},
        {"a/missing", "other", -2},
        {"a/src", "missing", -2},
        {"a/x..y", "other", -1}, // refused before anything is made
        {"a/src", "dst", -4},    // dst/src exists already
    };
    for (const Case &c : cases) {
        const std::string source = c.source ? at(c.source) : "";
        const std::string destination = c.destination ? at(c.destination) : "";
        EXPECT_EQ(copy_dir(c.source ? source.c_str() : nullptr,
                           c.destination ? destination.c_str() : nullptr),
                  c.expected)
            << (c.source ? c.source : "NULL") << " -> "
            << (c.destination ? c.destination : "NULL");
    }
    EXPECT_FALSE(exists(at("other/x..y")));
    EXPECT_FALSE(exists(at("dst/src/f")));
    // A bare name without any '/'.
    WorkingDirectory cwd(at("a"));
    // "src" exists in the working directory, yet a source without a '/' is refused before anything
    // is made.
    EXPECT_EQ(copy_dir("src", at("other").c_str()), -1);
    EXPECT_FALSE(exists(at("other/src")));
}

TEST_F(CopyDir, DotDotBeforeTheLastSlashLeavesAnEmptyCopy)
{
    MountSandbox::makeDirs(at("a/b"));
    MountSandbox::makeDirs(at("a/src"));
    MountSandbox::writeFile(at("a/src/f"), "x");
    makeDir(at("dst"));
    // Unlike "a/x..y" above, the last component, "src", has no dots. The new directory is
    // therefore made before the path is refused, and it stays behind empty.
    EXPECT_EQ(copy_dir(at("a/b/../src").c_str(), at("dst").c_str()), -1);
    EXPECT_EQ(path_is_dir(at("dst/src").c_str()), 1);
    EXPECT_FALSE(exists(at("dst/src/f")));
}

TEST_F(CopyDir, RegularFileAsSourceMakesADirectoryAndFails)
{
    MountSandbox::writeFile(at("plain"), "x");
    ASSERT_EQ(chmod(at("plain").c_str(), 0640), 0);
    makeDir(at("dst"));
    StderrCapture stderrText;
    // The directory is made, with the file's own mode 0640, before the source is opened as a
    // directory, so it remains after the failure.
    EXPECT_EQ(copy_dir(at("plain").c_str(), at("dst").c_str()), -2);
    EXPECT_EQ(stderrText.text(), perrorLine("opendir error", ENOTDIR));
    EXPECT_EQ(path_is_dir(at("dst/plain").c_str()), 1);
    EXPECT_EQ(permissionBits(at("dst/plain")), 0640u);
}

TEST_F(CopyDir, SourceThatCannotBeExaminedGivesMinusThree)
{
    QUELT_REQUIRE_MOUNTS();
    // access() answers for the real user (root), stat() for the effective
    // one (nobody), who may not pass the closed directory.
    ASSERT_EQ(chmod(sandbox.top().c_str(), 0755), 0);
    makeDir(at("closed"), 0700);
    makeDir(at("closed/src"));
    // Open to everyone, so a missing dst/src cannot be put down to nobody lacking the right to
    // create it.
    makeDir(at("dst"), 0777);
    const std::string out = runAsNobody("/", [&] {
        return std::to_string(copy_dir(at("closed/src").c_str(), at("dst").c_str()));
    }, true);
    EXPECT_EQ(out, "-3");
    EXPECT_FALSE(exists(at("dst/src")));
}

TEST_F(CopyDir, PathsThatWouldPassTheLimitAreRefusedOrPassedOver)
{
    makeDir(at("src"));
    const std::string longName(30, 'n');
    MountSandbox::writeFile(at("src/" + longName), "x");
    MountSandbox::writeFile(at("src/s"), "short");
    makeDir(at("one"));
    makeDir(at("two"));

    // A destination of 4095 characters leaves no room for the '/'.
    const std::string full = makeDirOfLength(at("one"), 4095);
    EXPECT_EQ(copy_dir(at("src").c_str(), full.c_str()), -1);

    // The new directory fits, and so does its entry "s", but the long name
    // would not: that entry is passed over rather than written under a
    // shortened name.
    const std::string dest = makeDirOfLength(at("two"), 4080);
    // 4080 characters plus "/src" make 4084. The entry "/s" brings that to 4086, within the limit
    // of 4095, while the long name would need 4084 + 31 = 4115.
    EXPECT_EQ(copy_dir(at("src").c_str(), dest.c_str()), 0);
    const std::string copy = dest + "/src";
    EXPECT_EQ(readFile(copy + "/s"), "short");
    int count = 0;
    char **entries = get_dir_list(copy.c_str(), &count);
    // Comparing the whole listing also rules out a file under a shortened name, which a check for
    // the long name alone would miss.
    EXPECT_EQ(takeList(entries, count), std::vector<std::string>{copy + "/s"});
}

} // namespace
