// The mounts of a mount table as the reader takes them, whatever way the
// table was read.
#ifndef QUELT_MOUNTS_MOUNT_RECORDS_H
#define QUELT_MOUNTS_MOUNT_RECORDS_H

#include <sys/types.h>

#include <memory_resource>
#include <string_view>
#include <vector>

#include "base/call_arena.h"

struct libmnt_table;

namespace quelt {

// One mount, its texts as the table means them (escapes undone), in the
// arena. A blank at either end belongs to a name ("/x " is not "/x").
struct MountRecord {
    int id;
    int parent;                   // the id of the mount it is mounted on
    dev_t device;                 // of its file system
    std::string_view root;        // the directory of it shown; empty: none listed
    std::string_view mountPoint;  // never empty
    std::string_view type;        // of its file system ("tmpfs"); empty: none listed
};

// In table order.
using MountRecords = std::pmr::vector<MountRecord>;

// The entries of a parsed table that have a mount point, in its order.
MountRecords recordsOf(struct libmnt_table *table, CallArena &arena);

// The same, appended to records.
void appendRecordsOf(struct libmnt_table *table, CallArena &arena, MountRecords &records);

} // namespace quelt

#endif
