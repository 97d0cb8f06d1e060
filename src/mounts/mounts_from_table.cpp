#include "mounts/mounts_from_table.h"

#include "mounts/mount_mappings.h"
#include "mounts/shown_path.h"

namespace quelt {

// A mount point that shows content lying at several places is given the
// one preferredPath takes, so that no table order decides.
ViewMap mountsOf(struct libmnt_table *table, CallArena &arena)
{
    return mountsOf(recordsOf(table, arena), arena);
}

ViewMap mountsOf(const MountRecords &records, CallArena &arena)
{
    const MountMappings mappings = mountMappingsOf(records, arena);
    ViewMap mounts(mappings.shown.size(), arena.resource());
    for (const auto &[place, target] : mappings.shown) {
        const auto [entry, added] = mounts.try_emplace(target.to, place);
        if (!added && preferredPath(place, entry->second))
            entry->second = place;
    }
    return mounts;
}

PathMap mountsFromTable(struct libmnt_table *table)
{
    CallArena arena;
    return copiedOut(mountsOf(table, arena));
}

} // namespace quelt
