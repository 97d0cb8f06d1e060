// The live mount table read from the kernel's mount listing, listmount()
// and statmount() (Linux 6.8 and later), instead of /proc/self/mountinfo.
//
// In a mount namespace that is a slave copy of another (a service's), the
// kernel writes master: and propagate_from: into mountinfo for every mount
// by walking peer groups, which grows with mounts times peers. The listing
// asks only for what the reader takes, and none of that walks a peer group.
#ifndef QUELT_MOUNTS_KERNEL_MOUNTS_H
#define QUELT_MOUNTS_KERNEL_MOUNTS_H

#include <optional>

#include "base/call_arena.h"
#include "mounts/mount_records.h"

namespace quelt {

// The records as recordsOf gives them for libmount's parse of mountinfo:
// the same mounts in the same order, with the old 32-bit mount ids that
// mountinfo writes, the device major:minor of the file system, its root and
// the mount point as seen from the caller's root (mounts outside it are not
// listed), escapes undone.
struct KernelMountReading {
    MountRecords records;
    bool settled;  // false: the table changed during every listing
};

// The listing, taken again while the table changed meanwhile, a few times
// (the change counter of /proc/self/mountinfo, asked before and after, as
// readMountInfoText does); none when a call failed: no listing or status
// call (ENOSYS, EPERM), a mount gone between the listing and its status
// (ENOENT), a status that fits no buffer up to a bound, a call that
// signals interrupted time after time (EINTR), or no /proc/self/mountinfo
// to ask about changes, or one that cannot tell (its poll fails). With slaveRootOnly, none
// also where the caller's root mount is no slave (rootMountIsSlave), which
// is asked first.
// The arena is sized for need once the first listing tells how many
// mounts there are.
std::optional<KernelMountReading> kernelMountRecords(CallArena &arena, bool slaveRootOnly = false,
                                                     const ArenaNeed &need = {});

// Whether the mount of the caller's root receives propagation from a master
// (it is a slave); false also when the kernel cannot tell.
bool rootMountIsSlave();

} // namespace quelt

#endif
