// The live mount table of the calling process, /proc/self/mountinfo.
#ifndef QUELT_MOUNTS_MOUNT_INFO_H
#define QUELT_MOUNTS_MOUNT_INFO_H

#include <optional>

#include "base/call_arena.h"
#include "base/path_tables.h"
#include "base/visibility.h"
#include "mounts/mount_mappings.h"

// Mount point -> resolved source, for /proc/self/mountinfo; empty, after a
// log record, when it cannot be read.
QUELT_EXPORTED PathMap processMountInfo();

namespace quelt {

// The same, in the arena.
ViewMap liveMounts(CallArena &arena);

// Where the content of each mount lies and where it is shown (see
// mount_mappings.h); none, after the same log record and with errno set,
// when the table cannot be read.
std::optional<MountMappings> liveMountMappings(CallArena &arena);

} // namespace quelt

#endif
