// remove_dir against careless callers and hostile trees: the root and ".",
// mounts inside the tree, trees deeper than any stack or descriptor table
// would hold by recursion.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

#include "fileutil_support.h"
#include "mount_sandbox.h"
#include "quelt_core.h"

namespace {

using namespace fileutil_test;
using quelt_test::MountSandbox;

class RemoveSafety : public testing::Test {
protected:
    std::string at(const std::string &relative) const { return sandbox.path(relative); }

    // Removes what a failed removal left, paths too long for the sandbox's
    // own clean-up included.
    void cleanUp(const std::string &path)
    {
        if (exists(path)) {
            EXPECT_EQ(std::system(("rm -rf '" + path + "'").c_str()), 0);
        }
    }

    MountSandbox sandbox;
};

// In a child chrooted at a directory of the sandbox, so that the root that
// a faulty removal would empty is that directory.
TEST_F(RemoveSafety, RootAndCurrentDirectoryAreRefused)
{
    MountSandbox::makeDirs(at("root/sub/inner"));
    MountSandbox::writeFile(at("root/file"), "x");
    MountSandbox::writeFile(at("root/sub/inner/file"), "x");
    const std::string out = quelt_test::runInChroot(at("root"), [] {
        std::string results;
        for (const char *path : {"/", "//", "/.", "."}) {
            results += std::to_string(remove_dir(path)) + " ";
        }
        if (chdir("/sub") != 0)
            return std::string("chdir failed");
        for (const char *path : {".", "./", "inner/.", "inner/./", "/sub/inner/."}) {
            results += std::to_string(remove_dir(path)) + " ";
        }
        return results;
    });
    EXPECT_EQ(out, "-1 -1 -1 -1 -1 -1 -1 -1 -1 ");
    EXPECT_TRUE(exists(at("root/file")));
    EXPECT_TRUE(exists(at("root/sub/inner/file")));
    // Names that only end in a dot are no current directory.
    MountSandbox::makeDirs(at("x./y"));
    EXPECT_EQ(remove_dir(at("x.").c_str()), 0);
    EXPECT_FALSE(exists(at("x.")));
}

TEST_F(RemoveSafety, WhatIsMountedInsideTheTreeStays)
{
    QUELT_REQUIRE_MOUNTS();
    MountSandbox::makeDirs(at("outside/deeper"));
    MountSandbox::writeFile(at("outside/deeper/precious"), "x");
    MountSandbox::makeDirs(at("t/a/b"));
    MountSandbox::writeFile(at("t/a/b/gone"), "x");
    MountSandbox::writeFile(at("t/gone"), "x");
    sandbox.bind(at("outside"), at("t/a/bound"));        // the same file system
    sandbox.mount("quelt_tmp", at("t/tmp"), "tmpfs");     // another one
    MountSandbox::makeDirs(at("t/tmp/dir"));
    MountSandbox::writeFile(at("t/tmp/dir/held"), "x");
    StderrCapture stderrText;
    EXPECT_EQ(remove_dir(at("t").c_str()), 0);
    EXPECT_EQ(stderrText.text(), "");
    EXPECT_EQ(readFile(at("outside/deeper/precious")), "x");
    EXPECT_EQ(readFile(at("t/tmp/dir/held")), "x");
    EXPECT_FALSE(exists(at("t/gone")));
    EXPECT_FALSE(exists(at("t/a/b")));
    EXPECT_TRUE(exists(at("t/a/bound")));

    // The path given may be a mount point itself: its content goes.
    EXPECT_EQ(remove_dir(at("t/tmp").c_str()), 0);
    EXPECT_FALSE(exists(at("t/tmp/dir")));
    EXPECT_TRUE(exists(at("t/tmp")));
}

// A thread of 256 KiB of stack: a removal that recursed per level would
// overflow it.
TEST_F(RemoveSafety, TreeThousandsOfLevelsDeepIsRemovedOnASmallStack)
{
    makeDir(at("deep"));
    ASSERT_GT(makeDeepTree(at("deep"), 3000, 1), 6000u);
    const std::string top = at("deep");
    const std::string out = runOnSmallStack(256 * 1024, [&] {
        return std::to_string(remove_dir(top.c_str()));
    });
    EXPECT_EQ(out, "0");
    EXPECT_FALSE(exists(top));
    cleanUp(top);
}

// As nobody, directories it may read but not search (mode 0644) in every
// branch of a tree: their names can be read, but the walk cannot climb back
// through their "..". The walk goes on past them, as the walks by path did:
// everything else is copied and removed, and what they hold stays. The
// copy, which could not copy what they hold, says so (-1, EACCES).
TEST_F(RemoveSafety, DirectoriesThatCanBeReadButNotSearchedEndNoWalk)
{
    ASSERT_EQ(chmod(sandbox.top().c_str(), 0755), 0);
    constexpr int kBranches = 6;
    for (int i = 0; i < kBranches; ++i) {
        const std::string branch = "t/d" + std::to_string(i);
        MountSandbox::writeFile(at(branch + "/f"), "x");
        MountSandbox::writeFile(at(branch + "/locked/held"), "x");
    }
    makeDir(at("dst"));
    ASSERT_EQ(std::system(("chown -R nobody: '" + at("t") + "' '" + at("dst") + "'").c_str()), 0);
    for (int i = 0; i < kBranches; ++i)
        ASSERT_EQ(chmod(at("t/d" + std::to_string(i) + "/locked").c_str(), 0644), 0);
    const std::string out = runAsNobody("/", [&] {
        std::string results = std::to_string(copy_dir(at("t").c_str(), at("dst").c_str()));
        results += " " + std::string(std::strerror(errno));
        StderrCapture stderrText;
        results += " " + std::to_string(remove_dir(at("t").c_str())) + "\n";
        return results + stderrText.text();
    });
    std::string expected = "-1 " + std::string(std::strerror(EACCES)) + " 0\n";
    for (int i = 0; i < kBranches; ++i) {
        const std::string branch = "t/d" + std::to_string(i);
        SCOPED_TRACE(branch);
        EXPECT_EQ(readFile(at("dst/" + branch + "/f")), "x");
        EXPECT_EQ(permissionBits(at("dst/" + branch + "/locked")), 0644u);
        EXPECT_FALSE(exists(at(branch + "/f")));
        expected += "get directory stat error: Permission denied\n";
    }
    EXPECT_EQ(out, expected);
    ASSERT_EQ(std::system(("chmod -R u+rwx '" + at("t") + "' '" + at("dst") + "'").c_str()), 0);
}

// The lowest descriptor free in this process; the limit is set that far
// above it in the child.
int lowestFreeDescriptor()
{
    const int fd = dup(0);
    close(fd);
    return fd;
}

TEST_F(RemoveSafety, RemovalUnderALowDescriptorLimit)
{
    for (const int spare : {1, 3}) {
        SCOPED_TRACE("spare descriptors: " + std::to_string(spare));
        const std::string top = at("t" + std::to_string(spare));
        makeDir(top);
        makeDeepTree(top, 60, 3);
        const std::string out = quelt_test::runInChroot("/", [&] {
            StderrCapture stderrText;
            const rlim_t limit = static_cast<rlim_t>(lowestFreeDescriptor() + spare);
            const struct rlimit low = {limit, limit};
            if (setrlimit(RLIMIT_NOFILE, &low) != 0)
                return std::string("setrlimit failed");
            const int result = remove_dir(top.c_str());
            return std::to_string(result) + " " + stderrText.text();
        });
        if (spare == 1) {
            // Only the top can be opened; what lies below it stays.
            EXPECT_EQ(out.rfind("0 opendir error: ", 0), 0u) << out;
            EXPECT_TRUE(exists(top));
        } else {
            // One directory open at a time is all a walk needs.
            EXPECT_EQ(out, "0 ");
            EXPECT_FALSE(exists(top));
        }
        cleanUp(top);
    }
}

} // namespace
