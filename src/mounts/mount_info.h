// The live mount table of the calling process, /proc/self/mountinfo.
#ifndef QUELT_MOUNTS_MOUNT_INFO_H
#define QUELT_MOUNTS_MOUNT_INFO_H

#include <optional>

#include "base/call_arena.h"
#include "base/path_tables.h"
#include "base/visibility.h"
#include "mounts/mount_records.h"
#include "mounts/mount_table_costs.h"

// Mount point -> resolved source, for /proc/self/mountinfo; empty, after a
// log record, when it cannot be read.
QUELT_EXPORTED PathMap processMountInfo();

namespace quelt {

// The live table's records, or none, after a log record and with errno
// set, when it cannot be used (mount_info.cpp says when, and which errno);
// EAGAIN when it changed during every reading, so that no state of it can
// be told apart from a mix of two.
//
// Where the caller's root mount is a slave (a service's mount namespace,
// copied from the host's), the records may also be taken from the kernel's
// mount listing (kernel_mounts.h); the way that has cost the process less
// is taken (mount_table_costs.h). Everywhere else, and whenever the listing
// fails, from libmount's parse of /proc/self/mountinfo. Both give
// MountRecords, the one thing the reader decides from, so the choice
// reaches nothing past this point.
//
// Once the table's size is known, and before the records are copied into
// it, the arena is sized for need (records and what the caller builds from
// them), so that they take one block.
std::optional<MountRecords> liveMountRecords(CallArena &arena, const ArenaNeed &need = {});

// Forces one way (the kernel's still falls back to mountinfo when its calls
// fail), or Chosen: the rules above. For tests and the benchmark only.
void forceMountTableWay(MountTableWay way);

// The way the process's last reading of the live table took: MountInfo or
// Kernel (Chosen before any reading).
MountTableWay lastMountTableWay();

// Called with the way after each reading of the live table, within what is
// timed of it: a test seam, through which a test makes one way slow and
// sees the other taken. None by default; nothing but tests sets one.
using MountTableReadingHook = void (*)(MountTableWay way);
void setMountTableReadingHook(MountTableReadingHook hook);

// The live table's records from libmount's parse of /proc/self/mountinfo
// alone, whatever way is forced; for tests.
std::optional<MountRecords> mountInfoRecords(CallArena &arena, const ArenaNeed &need = {});

// The records of the mount table file at path (another process's
// /proc/PID/mountinfo), read and parsed as the live table is; none, after
// the same log record naming path and with errno set, when it cannot be
// read.
std::optional<MountRecords> mountInfoRecordsAt(const char *path, CallArena &arena,
                                               const ArenaNeed &need = {});

} // namespace quelt

#endif
