// A system to measure on: the layout of an image-based system as its own
// root (the one the tests chroot into), with many bind mounts and an
// overlay configuration of many sections.
#ifndef QUELT_BENCH_BENCH_SYSTEM_H
#define QUELT_BENCH_BENCH_SYSTEM_H

#include <memory>
#include <string>

#include "image_layout.h"

namespace quelt_bench {

// Seen from inside the root:
//   the tests' chroot layout (/, /sysroot, /var, /proc, /dev)
//   /srv/bench                a second loop-device disk, whole
//   /mnt/bench                a tmpfs holding the mount points
//   /mnt/bench/dNNNN          bind of /srv/bench/dNNNN, bindMounts of them
//   /ostree/pkgs/system-ovl.conf   overlaySections sections, mode normal
// The caller must be root in a private mount namespace of its own.
class BenchSystem {
public:
    BenchSystem(unsigned bindMounts, unsigned overlaySections);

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

} // namespace quelt_bench

#endif
