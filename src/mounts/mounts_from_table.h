// A parsed mount table as mount point -> resolved source: for each mount
// that is the place taken to show its content (see mount_mappings.h), the
// preferred of the other places that show that content where it lies
// (below /sysroot or in a whole file system).
#ifndef QUELT_MOUNTS_MOUNTS_FROM_TABLE_H
#define QUELT_MOUNTS_MOUNTS_FROM_TABLE_H

#include "base/call_arena.h"
#include "base/path_tables.h"
#include "mounts/mount_records.h"

struct libmnt_table;

namespace quelt {

// The mounts of table, in the arena.
ViewMap mountsOf(struct libmnt_table *table, CallArena &arena);

// The same for its records.
ViewMap mountsOf(const MountRecords &records, CallArena &arena);

// The same, handed out (fixtures in tests).
PathMap mountsFromTable(struct libmnt_table *table);

} // namespace quelt

#endif
