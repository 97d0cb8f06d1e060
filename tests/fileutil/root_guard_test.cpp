// remove_dir never empties a process's root or working directory, nor what
// holds one, under whatever name it is reached. Each case runs in a
// throwaway root on a tmpfs, in namespaces of its own, so a faulty removal
// reaches nothing outside it.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

#include "fileutil_support.h"
#include "mount_sandbox.h"
#include "quelt_core.h"

namespace {

using namespace fileutil_test;
using quelt_test::MountSandbox;

class RootGuard : public testing::Test {
protected:
    void SetUp() override
    {
        QUELT_REQUIRE_MOUNTS();
        makeDir(sandbox.path("root"));
    }

    std::string inThrowawayRoot(const std::function<std::string()> &body)
    {
        return runInThrowawayRoot(sandbox.path("root"), body);
    }

    MountSandbox sandbox;
};

std::string presence(const std::string &path)
{
    return exists(path) ? "kept" : "gone";
}

// A booted image: the process's root is a deployment directory of a disk
// that is also mounted at /sysroot, where the deployment is a plain
// directory among others.
TEST_F(RootGuard, RunningRootBelowTheTreeStays)
{
    const std::string out = inThrowawayRoot([] {
        std::string report;
        const char *paths[] = {"/sysroot/ostree/deploy/os/deploy", "/sysroot"};
        for (int i = 0; i < 2; ++i) {
            const std::string disk = "/disk" + std::to_string(i);
            const std::string deploy = disk + "/ostree/deploy/os/deploy";
            const std::string running = deploy + "/running";
            MountSandbox::writeFile(running + "/etc/os-release", "x");
            MountSandbox::writeFile(running + "/usr/bin/tool", "x");
            MountSandbox::makeDirs(running + "/sysroot");
            MountSandbox::writeFile(deploy + "/old/etc/os-release", "x");
            MountSandbox::writeFile(disk + "/ostree/repo/objects/ab", "x");
            if (mount(disk.c_str(), (running + "/sysroot").c_str(), nullptr, MS_BIND, nullptr) != 0)
                return std::string("bind failed");
            const std::string result = quelt_test::runInChroot(running, [&] {
                return std::to_string(remove_dir(paths[i]));
            });
            report += std::string(paths[i]) + " " + result + " " +
                      presence(running + "/etc/os-release") + " " +
                      presence(running + "/usr/bin/tool") + " " +
                      presence(deploy + "/old/etc/os-release") + "\n";
        }
        return report;
    });
    EXPECT_EQ(out, "/sysroot/ostree/deploy/os/deploy 0 kept kept gone\n"
                   "/sysroot 0 kept kept gone\n");
}

// From a chroot, the root of process 1 through /proc: refused, with a
// trailing '/' too, and so is any path through a process's root or
// working-directory link, even one that leads back into the caller's own
// root.
TEST_F(RootGuard, AnotherProcesssRootThroughProcIsRefused)
{
    const std::string out = inThrowawayRoot([] {
        MountSandbox::writeFile("/etc/keep", "x");
        MountSandbox::writeFile("/inner/mine/f", "x");
        MountSandbox::makeDirs("/inner/proc");
        if (mount("proc", "/inner/proc", "proc", 0, nullptr) != 0)
            return std::string("proc failed");
        std::string report = quelt_test::runInChroot("/inner", [] {
            std::string results;
            for (const char *path : {"/proc/1/root/", "/proc/1/root", "/proc/1/root/etc",
                                     "/proc/1/root/etc/", "/proc/1/cwd/", "/proc/1/root/inner/mine",
                                     "/proc/self/root/mine", "/proc/self/cwd/mine/"})
                results += std::string(path) + " " + std::to_string(remove_dir(path)) + "\n";
            return results;
        });
        return report + presence("/etc/keep") + " " + presence("/inner/mine/f");
    });
    EXPECT_EQ(out, "/proc/1/root/ -1\n/proc/1/root -1\n/proc/1/root/etc -1\n"
                   "/proc/1/root/etc/ -1\n/proc/1/cwd/ -1\n/proc/1/root/inner/mine -1\n"
                   "/proc/self/root/mine -1\n/proc/self/cwd/mine/ -1\n"
                   "kept kept");
}

// Another process's root, and this process's working directory, with what
// holds them: given or met in a walk, they stay. Once the process has gone,
// its root is removed as any directory.
TEST_F(RootGuard, OtherRootsAndTheWorkingDirectoryStay)
{
    const std::string out = inThrowawayRoot([] {
        std::string report;
        MountSandbox::writeFile("/tree/jail/etc/keep", "x");
        MountSandbox::writeFile("/tree/other/file", "x");
        int gate[2];
        if (pipe(gate) != 0)
            return std::string("pipe failed");
        const pid_t jailed = fork();
        if (jailed == 0) {
            close(gate[1]);
            char byte;
            if (chroot("/tree/jail") == 0)
                (void)!read(gate[0], &byte, 1); // waits for the end of the test
            _exit(0);
        }
        close(gate[0]);
        // The child is in its root once /proc says so.
        const std::string rootLink = "/proc/" + std::to_string(jailed) + "/root";
        for (int i = 0; i < 5000; ++i) {
            struct stat a, b;
            if (stat(rootLink.c_str(), &a) == 0 && stat("/tree/jail", &b) == 0 &&
                a.st_ino == b.st_ino)
                break;
            usleep(1000);
        }
        for (const char *path : {"/tree/jail", "/tree/jail/", "/tree"})
            report += std::string(path) + " " + std::to_string(remove_dir(path)) + "\n";
        report += presence("/tree/jail/etc/keep") + " " + presence("/tree/other/file") + "\n";
        close(gate[1]);
        waitpid(jailed, nullptr, 0);
        const int after = remove_dir("/tree");
        report += "after: " + std::to_string(after) + " " + presence("/tree") + "\n";

        MountSandbox::writeFile("/work/cwd/file", "x");
        MountSandbox::writeFile("/work/side/file", "x");
        if (chdir("/work/cwd") != 0)
            return std::string("chdir failed");
        for (const char *path : {"/work/cwd", "/work"})
            report += std::string(path) + " " + std::to_string(remove_dir(path)) + "\n";
        report += presence("/work/cwd/file") + " " + presence("/work/side/file") + "\n";
        return report;
    });
    EXPECT_EQ(out, "/tree/jail -1\n/tree/jail/ -1\n/tree -1\nkept kept\nafter: 0 gone\n"
                   "/work/cwd -1\n/work -1\nkept kept\n");
}

// Opens the deepest of `levels` directories "d" made below top, one inside
// the other, relative to descriptors: the path passes any length a system
// call takes. -1 when a step fails.
int makeChainAndOpenDeepest(const std::string &top, unsigned levels)
{
    int fd = open(top.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    for (unsigned i = 0; fd >= 0 && i < levels; ++i) {
        const int next = mkdirat(fd, "d", 0755) == 0
                             ? openat(fd, "d", O_RDONLY | O_DIRECTORY | O_CLOEXEC)
                             : -1;
        close(fd);
        fd = next;
    }
    return fd;
}

// A working directory, or another process's root, some 1,400 levels below
// the tree: the way up from it is far longer than one path may be. The
// tree that holds it stays whole, however deep it lies.
TEST_F(RootGuard, RootsAndWorkingDirectoriesFarBelowTheTreeStay)
{
    constexpr unsigned kLevels = 1400;
    const std::string out = inThrowawayRoot([] {
        std::string report;
        for (const char *holder : {"working directory", "process root"}) {
            MountSandbox::writeFile("/tree/side/file", "x");
            const int deepest = makeChainAndOpenDeepest("/tree", kLevels);
            if (deepest < 0)
                return std::string("chain failed");
            pid_t jailed = -1;
            int gate[2] = {-1, -1};
            if (std::string(holder) == "working directory") {
                if (fchdir(deepest) != 0)
                    return std::string("fchdir failed");
            } else {
                if (pipe(gate) != 0)
                    return std::string("pipe failed");
                jailed = fork();
                if (jailed == 0) {
                    close(gate[1]);
                    char byte;
                    if (fchdir(deepest) == 0 && chroot(".") == 0)
                        (void)!read(gate[0], &byte, 1);
                    _exit(0);
                }
                close(gate[0]);
                struct stat mine, theirs;
                fstat(deepest, &mine);
                const std::string rootLink = "/proc/" + std::to_string(jailed) + "/root";
                for (int i = 0; i < 5000; ++i) {
                    if (stat(rootLink.c_str(), &theirs) == 0 && theirs.st_ino == mine.st_ino)
                        break;
                    usleep(1000);
                }
            }
            close(deepest);
            const int refused = remove_dir("/tree");
            report += std::string(holder) + " " + std::to_string(refused) + " " +
                      presence("/tree/side/file") + "\n";
            if (jailed > 0) {
                close(gate[1]);
                waitpid(jailed, nullptr, 0);
            }
            if (chdir("/") != 0)
                return std::string("chdir failed");
            // Nothing holds it any more: it goes whole.
            const int removed = remove_dir("/tree");
            report += "after: " + std::to_string(removed) + " " + presence("/tree") + "\n";
        }
        return report;
    });
    EXPECT_EQ(out, "working directory -1 kept\nafter: 0 gone\n"
                   "process root -1 kept\nafter: 0 gone\n");
}

} // namespace
