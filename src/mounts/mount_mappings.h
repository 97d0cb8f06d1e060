// What a parsed mount table says about where content lies and where the
// running system shows it.
//
// A mount's content is known by the table alone: its file system (the
// device number of the entry) and the directory of that file system that
// it shows (its root). Nothing is asked of the file system and no source
// text is resolved: a device node may be missing, renamed or private to
// another namespace, and a source names nothing a caller can reach.
//
// A directory of a file system is shown at every visible mount of it
// whose root holds the directory, below that mount's point, as long as no
// other mount covers that place. Every such place is a from-prefix; it maps
// to the one visible mount taken to show that content: of several, the one
// with the shortest mount point, then the one listed first. On a booted
// system the mount below "/" is shorter than every propagated copy of it
// below the deployment in /sysroot, and a disk mounted again keeps its
// first mount point.
#ifndef QUELT_MOUNTS_MOUNT_MAPPINGS_H
#define QUELT_MOUNTS_MOUNT_MAPPINGS_H

#include <memory_resource>
#include <string_view>
#include <vector>

#include "base/call_arena.h"
#include "base/path_tables.h"
#include "mounts/mount_records.h"

struct libmnt_table;

namespace quelt {

struct MountMappings {
    explicit MountMappings(CallArena &arena)
        : shown(arena.resource()), ownPoints(arena.resource())
    {
    }
    // place where content lies -> mount point that shows it, with the file
    // system and root of that content
    TargetMap shown;
    // Mount points of visible mounts that are no from-prefix: what lies
    // below one is shown where it is, whatever from-prefix begins it.
    std::pmr::vector<std::string_view> ownPoints;
};

// The mappings of the mounts, in the arena.
MountMappings mountMappingsOf(const MountRecords &records, CallArena &arena);

// The same for a parsed table.
MountMappings mountMappingsOf(struct libmnt_table *table, CallArena &arena);

// What one path needs of them: every entry whose from-prefix begins path
// (at a separator, or ending with '/') is the one mountMappingsOf gives,
// with the same target, and so is every own point that begins it; other
// entries may be missing or differ. Only the mounts that such an entry
// depends on are indexed; they are found by one pass over the visible
// mounts, with a lookup per separator of each one's root, however many
// mounts lie along the path.
MountMappings mountMappingsFor(const MountRecords &records, std::string_view path,
                               CallArena &arena);

} // namespace quelt

#endif
