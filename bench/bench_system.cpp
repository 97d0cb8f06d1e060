/*
 * Builds a root file system with numbered overlays and bind mounts, and forks processes that hold
 * copies of the mount namespace around it. One set of path helpers names both the directories made
 * during construction and the paths callers later ask for, so the two must agree. The copies
 * should be made once the mounts stand, since a copied namespace holds what was mounted at that
 * moment. Set-up failures here throw, except in enterSlaveCopy(), which returns false.
 */
#include "bench_system.h"

#include <sched.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <stdexcept>

namespace quelt_bench {

namespace {

// Widths in the format are minimums: "tool%02u" gives tool07 for 7 and tool123 for 123, so names
// stay distinct.
std::string numbered(const char *format, unsigned i)
{
    char text[64];
    std::snprintf(text, sizeof text, format, i);
    return text;
}

std::string overlayConfig(unsigned sections)
{
    // With Deploy d1 and StageSystem /sysroot, section 0's upper layer is meant to be
    // /sysroot/layers/d1/tool00-upper, the directory the constructor makes; change both together.
    std::string text =
        "[General]\n"
        "Deploy = d1\n"
        "Mode = normal\n"
        "[Overlay]\n"
        "StageSystem = /sysroot\n"
        "PathPre = <stage>/layers/<Deploy>\n";
    for (unsigned i = 0; i < sections; ++i) {
        const std::string tool = numbered("tool%02u", i);
        text += "[opt." + tool + "-N]\n";
        text += "LowerDir = <PathPre>/" + tool + "-base : <PathPre>/" + tool + "-extra\n";
        text += "UpperDir = <PathPre>/" + tool + "-upper\n";
        text += "MergeDir = /opt/" + tool + "\n";
    }
    return text;
}

void makeShared(const std::string &path)
{
    // Without MS_REC only this one mount changes, not those below it.
    if (mount(nullptr, path.c_str(), nullptr, MS_SHARED, nullptr) != 0)
        throw std::runtime_error("cannot make " + path + " shared");
}

} // namespace

// layout_ is built from sandbox_, which must therefore stay declared before it.
BenchSystem::BenchSystem(unsigned bindMounts, unsigned overlaySections, bool sharedBinds)
    : layout_(sandbox_)
{
    quelt_sandbox::MountSandbox::writeFile(layout_.outside("/ostree/pkgs/system-ovl.conf"),
                                        overlayConfig(overlaySections));
    // Each section's overlay is mounted, as on a system whose layers the
    // configuration lists: layers map only while their overlay is there.
    for (unsigned i = 0; i < overlaySections; ++i) {
        const std::string layers = layout_.outside("/sysroot/layers/d1/") + numbered("tool%02u", i);
        for (const char *layer : {"-base", "-extra", "-upper", "-work"})
            quelt_sandbox::MountSandbox::makeDirs(layers + layer);
        sandbox_.overlay({layers + "-base", layers + "-extra"}, layers + "-upper", layers + "-work",
                         layout_.outside(mergedDir(i)));
    }
    // ext4 below 512 MiB gives an inode to every 4 KiB: 64 MiB hold 16,384
    // directories, and 100,000 take some 400 MiB (sparse on the host).
    const unsigned sizeMiB = std::max(64u, (bindMounts + 2000) / 256 + 1);
    // 10,000 binds compute to 47 MiB and get the minimum of 64; 100,000 get 399.
    sandbox_.mount(sandbox_.addDisk(sizeMiB), layout_.outside("/srv/bench"), "ext4");
    // The mount points lie on a private tmpfs: a bind made on a shared
    // mount would be copied to every peer of it.
    sandbox_.mount("tmpfs", layout_.outside("/mnt/bench"), "tmpfs");
    // Sharing comes after the tmpfs is mounted, since a mount made under a shared parent becomes
    // shared itself, and before the binds, which join their source's peer group.
    if (sharedBinds) {
        makeShared(layout_.root);
        makeShared(layout_.outside("/srv/bench"));
    }
    for (unsigned i = 0; i < bindMounts; ++i) {
        const std::string source = layout_.outside(boundSource(i));
        quelt_sandbox::MountSandbox::makeDirs(source);
        sandbox_.bind(source, layout_.outside(boundTarget(i)));
    }
}

std::string BenchSystem::boundSource(unsigned i)
{
    return numbered("/srv/bench/d%04u", i);
}

std::string BenchSystem::boundTarget(unsigned i)
{
    return numbered("/mnt/bench/d%04u", i);
}

std::string BenchSystem::upperLayer(unsigned i)
{
    return numbered("/sysroot/layers/d1/tool%02u-upper", i);
}

std::string BenchSystem::mergedDir(unsigned i)
{
    return numbered("/opt/tool%02u", i);
}

NamespaceCopies::NamespaceCopies(unsigned count)
{
    int release[2];
    if (pipe(release) != 0)
        throw std::runtime_error("pipe");
    release_ = release[1];
    try {
        start(count, release[0]);
    } catch (...) {
        // A throwing constructor runs no destructor, so the children already started are released
        // and reaped here.
        close(release[0]);
        stop();
        throw;
    }
    close(release[0]);
}

void NamespaceCopies::start(unsigned count, int released)
{
    for (unsigned i = 0; i < count; ++i) {
        int ready[2];
        if (pipe(ready) != 0)
            throw std::runtime_error("pipe");
        const pid_t pid = fork();
        if (pid < 0)
            throw std::runtime_error("fork");
        if (pid == 0) {
            // The holder's own copy of the write end would keep its read below from ever seeing
            // end of file.
            close(release_);
            close(ready[0]);
            const char done = unshare(CLONE_NEWNS) == 0 ? 'y' : 'n';
            if (write(ready[1], &done, 1) != 1)
                _exit(1);
            char byte;
            while (read(released, &byte, 1) > 0) {
            }
            // _exit() skips the destructors and stdio buffers inherited from the parent.
            _exit(0);
        }
        // Recorded before the outcome is known, so that stop() also reaps a child whose unshare()
        // failed.
        holders_.push_back(pid);
        close(ready[1]);
        char done = 'n';
        // Waits until the copy exists; a child that died without writing gives end of file, which
        // counts as failure.
        const bool copied = read(ready[0], &done, 1) == 1 && done == 'y';
        close(ready[0]);
        if (!copied)
            throw std::runtime_error("cannot copy the mount namespace");
    }
}

void NamespaceCopies::stop()
{
    // Closing comes before waiting, or waitpid() would block on holders still reading. A second
    // call finds nothing to do.
    if (release_ >= 0)
        close(release_);
    release_ = -1;
    for (const pid_t pid : holders_)
        waitpid(pid, nullptr, 0);
    holders_.clear();
}

NamespaceCopies::~NamespaceCopies()
{
    stop();
}

bool enterSlaveCopy()
{
    // If only the second step fails, the process is already in the new namespace despite the false
    // result.
    return unshare(CLONE_NEWNS) == 0 &&
           mount(nullptr, "/", nullptr, MS_REC | MS_SLAVE, nullptr) == 0;
}

} // namespace quelt_bench
