// Which way to read the live mount table where two may serve: what each
// way has cost the process, per mount, on the calling thread's CPU clock.
//
// In a service's mount namespace (the caller's root mount is a slave) both
// libmount's parse of /proc/self/mountinfo and the kernel's mount listing
// give the same records. Which is cheaper depends on the kernel: one whose
// mountinfo walks the peer groups of every slave mount makes it many times
// dearer than the listing, and one that does not leaves the listing (a
// status call per mount) the dearer. So the process first reads the table
// each way in turn, a few times, then takes the way that cost it less, and
// now and then the other, to see whether that changed; the dearer the
// other way, the more seldom. What each way cost is all it keeps.
#ifndef QUELT_MOUNTS_MOUNT_TABLE_COSTS_H
#define QUELT_MOUNTS_MOUNT_TABLE_COSTS_H

#include <cstddef>
#include <cstdint>

namespace quelt {

// The ways the live table is read. Chosen: by the rules of mount_info.h;
// the others force one way, for tests and the benchmark.
enum class MountTableWay { Chosen, MountInfo, Kernel };

// MountInfo or Kernel, for a reading where both may serve.
MountTableWay cheaperWay();

// What a reading the given way cost: nanoseconds of the thread's CPU time
// for a table of so many mounts.
void costSeen(MountTableWay way, std::int64_t cpuNs, std::size_t mounts);

// The way could not serve (the listing failed, mountinfo was unread): it
// counts as the dearest until it is tried again.
void wayFailed(MountTableWay way);

// The thread's CPU clock in nanoseconds; 0 when it cannot be read.
std::int64_t threadCpuNs();

// Forgets every cost seen; for tests.
void forgetMountTableCosts();

} // namespace quelt

#endif
