/*
 * Checks isBlockDevice for its answer and for the error text it hands back. Tests go through
 * errorOf, which fills the text with stale words before the call, so a text that wasn't set anew
 * is noticed. Device nodes, links and plain files cover the ordinary answers. Errors that need
 * another user or a failing system call are produced in a child process, because neither change
 * could be undone in the test program.
 */
#include <gtest/gtest.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "mount_sandbox.h"
#include "mounts/block_device.h"

namespace {

using quelt_test::MountSandbox;

// Must differ from every expected text, the empty one included: success has to clear the error,
// not just leave it alone.
const char *const kStale = "text of an earlier call";

std::string errorOf(const std::string &path, bool *answer = nullptr)
{
    std::string error = kStale;
    const bool isDevice = isBlockDevice(path, error);
    if (answer != nullptr)
        *answer = isDevice;
    return error;
}

// Makes stat() and its relatives fail with EIO in this (child) process.
void makeStatFailWithEio()
{
    // The filter first loads the system call number. Each listed call then adds two instructions:
    // a comparison that falls through on a match and skips one instruction otherwise, and a return
    // that makes the call fail with EIO. Numbers that match nothing reach the final instruction,
    // which allows the call.
    std::vector<sock_filter> filter{
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr))};
    // Which of these calls exist depends on the platform. The closing -1 keeps the list valid
    // whichever are left out, and the loop skips it.
    for (long nr : {
#ifdef __NR_stat
             static_cast<long>(__NR_stat),
#endif
#ifdef __NR_newfstatat
             static_cast<long>(__NR_newfstatat),
#endif
#ifdef __NR_fstatat64
             static_cast<long>(__NR_fstatat64),
#endif
#ifdef __NR_statx
             static_cast<long>(__NR_statx),
#endif
             -1L}) {
        if (nr < 0)
            continue;
        filter.push_back(BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, static_cast<__u32>(nr), 0, 1));
        filter.push_back(BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | EIO));
    }
    filter.push_back(BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW));
    sock_fprog program{static_cast<unsigned short>(filter.size()), filter.data()};
    // Without privileges the kernel accepts a filter only after no_new_privs is set, hence the
    // order. A filter can't be removed again, so this must not run in the test process itself.
    if (prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0 ||
        prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) != 0)
        throw std::runtime_error("seccomp");
}

class IsBlockDeviceTest : public testing::Test {
protected:
    std::string p(const std::string &name) const { return sandbox.path(name); }

    // A block device node of the sandbox's own; skips where nodes can't be made.
    std::string deviceNode()
    {
        const std::string node = p("blk");
        // GTEST_SKIP leaves only the function it stands in, so failure is reported as an empty
        // path and the test body skips. It prints errno, which must still be the one from mknod.
        if (mknod(node.c_str(), S_IFBLK | 0600, makedev(7, 250)) != 0)
            return {};
        return node;
    }

    MountSandbox sandbox;
};

TEST_F(IsBlockDeviceTest, DeviceNodeIsABlockDeviceAlsoWithSlashesAndThroughLinks)
{
    const std::string node = deviceNode();
    if (node.empty())
        GTEST_SKIP() << "cannot make a block device node: " << std::strerror(errno);
    ASSERT_EQ(symlink(node.c_str(), p("link").c_str()), 0);
    // The system itself rejects a slash after something that is no directory with ENOTDIR, so
    // these paths succeed only if trailing slashes are dropped first.
    for (const std::string &path : {node, node + "/", node + "///", p("link"), p("link/")}) {
        SCOPED_TRACE(path);
        bool answer = false;
        EXPECT_EQ(errorOf(path, &answer), "");
        EXPECT_TRUE(answer);
    }
}

TEST_F(IsBlockDeviceTest, LoopDeviceIsABlockDevice)
{
    QUELT_REQUIRE_MOUNTS();
    bool answer = false;
    EXPECT_EQ(errorOf(sandbox.addDisk() + "/", &answer), "");
    EXPECT_TRUE(answer);
}

TEST_F(IsBlockDeviceTest, OtherPathsAnswerFalseWithTheReason)
{
    MountSandbox::makeDirs(p("dir"));
    MountSandbox::writeFile(p("file"), "x");
    ASSERT_EQ(symlink(p("loop1").c_str(), p("loop2").c_str()), 0);
    ASSERT_EQ(symlink(p("loop2").c_str(), p("loop1").c_str()), 0);

    struct Case {
        std::string path;
        std::string error;
    };
    // The name of 300 characters exceeds the usual limit of 255 for one component, and loop1 and
    // loop2 point at each other, so resolving either never ends.
    const Case cases[] = {
        {p("dir"), "Not a block device"},
        {p("dir/"), "Not a block device"},
        {p("file"), "Not a block device"},
        {"/dev/null", "Not a block device"},
        {p("missing"), "The path does not exist."},
        {"", "The path does not exist."},
        {p("file/x"), "Some component in the path is not a directory"},
        {p(std::string(300, 'n')), "The path is too long (exceeding the system limit)"},
        {p("loop1"), "The path contains too many symbolic links or circular links"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.path);
        bool answer = true;
        EXPECT_EQ(errorOf(c.path, &answer), c.error);
        EXPECT_FALSE(answer);
    }
}

TEST_F(IsBlockDeviceTest, UnsearchableDirectoryIsAPermissionProblem)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root to become another user";
    // The sandbox top is private to root; another user may not search it.
    const std::string path = p("x");
    const std::string error = quelt_test::runInChroot("/", [&] {
        // The group has to change first: once the user is no longer root, setgid() would be
        // refused.
        if (setgid(65534) != 0 || setuid(65534) != 0)
            throw std::runtime_error("setuid");
        return errorOf(path);
    });
    EXPECT_EQ(error, "Insufficient permissions (root privileges may be required).");
}

TEST_F(IsBlockDeviceTest, OtherErrorsGiveTheSystemText)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "runs its probe in a child process through chroot, which needs root";
    const std::string path = p("x");
    const std::string error = quelt_test::runInChroot("/", [&] {
        makeStatFailWithEio();
        return errorOf(path);
    });
    // "unknow error" with a fullwidth colon (U+FF1A), no blank after it.
    EXPECT_EQ(error, std::string("unknow error\xEF\xBC\x9A") + std::strerror(EIO));
}

} // namespace
