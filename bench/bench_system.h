// A system to measure on: the layout of an image-based system as its own
// root (the one the tests chroot into), with many bind mounts and an
// overlay configuration of many sections.
#ifndef QUELT_BENCH_BENCH_SYSTEM_H
#define QUELT_BENCH_BENCH_SYSTEM_H

#include <sys/types.h>

#include <memory>
#include <string>
#include <vector>

#include "image_layout.h"

namespace quelt_bench {

// Seen from inside the root:
//   the tests' chroot layout (/, /sysroot, /var, /proc, /dev)
//   /srv/bench                a second loop-device disk, whole
//   /mnt/bench                a tmpfs holding the mount points
//   /mnt/bench/dNNNN          bind of /srv/bench/dNNNN, bindMounts of them
//   /ostree/pkgs/system-ovl.conf   overlaySections sections, mode normal
// The caller must be root in a private mount namespace of its own.
//
// As a service's host (sharedBinds): the disk at /srv/bench is shared
// before it is bound, so that all binds of it are one peer group with it,
// and the root is shared too, so that a slave copy of the namespace (a
// service's) has a slave for its root.
class BenchSystem {
public:
    BenchSystem(unsigned bindMounts, unsigned overlaySections, bool sharedBinds = false);

    // Outside path of the root.
    const std::string &root() const { return layout_.root; }

    // Inside paths: the source of bind mount i and where it is shown.
    static std::string boundSource(unsigned i);
    static std::string boundTarget(unsigned i);
    // Inside path of an upper layer of overlay section i, and its merged
    // directory.
    static std::string upperLayer(unsigned i);
    static std::string mergedDir(unsigned i);

private:
    quelt_sandbox::MountSandbox sandbox_;
    quelt_sandbox::ChrootImageLayout layout_;
};

// Processes that each hold a copy of the caller's mount namespace, as the
// services of a host do: a shared mount and its copies are one peer group,
// which grows by the group's size with every copy. Gone with the object.
class NamespaceCopies {
public:
    explicit NamespaceCopies(unsigned count);
    ~NamespaceCopies();
    NamespaceCopies(const NamespaceCopies &) = delete;
    NamespaceCopies &operator=(const NamespaceCopies &) = delete;

private:
    void start(unsigned count, int released);
    void stop();
    std::vector<pid_t> holders_;
    int release_ = -1;  // closed: the holders exit
};

// Moves the calling process into a copy of its mount namespace in which
// every mount below its root is a slave of the one it copies (shared ones
// stay shared among themselves), as a service's namespace is made; false
// when it cannot.
bool enterSlaveCopy();

} // namespace quelt_bench

#endif
