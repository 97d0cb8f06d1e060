/*
 * Reduces a mount table to records, builds one view over them and asks it, mount by mount, where
 * else the same device and root show. The resulting map holds only views of its texts, so the
 * arena passed in must outlive it.
 */
#include "mounts/mounts_from_table.h"

#include "mounts/mount_mappings.h"
#include "mounts/mount_view.h"
#include "mounts/shown_path.h"

namespace quelt {

ViewMap mountsOf(struct libmnt_table *table, CallArena &arena)
{
    return mountsOf(recordsOf(table, arena), arena);
}

// A mount point that shows content lying at several places is given the
// one preferredPath takes, so that no table order decides.
ViewMap mountsOf(const MountRecords &records, CallArena &arena)
{
    const MountView view(records, arena);
    ViewMap mounts(view.mounts().size(), arena.resource());
    for (const VisibleMount &mount : view.mounts()) {
        if (!mount.known ||
            shownPlace(view, mount.device, mount.root, mount.point, arena) != mount.point)
            continue;
        view.forEachPlace(mount.device, mount.root, arena,
                          [&](const VisibleMount &other, std::string_view place) {
                              // A mount is never its own source, and a place counts only if
                              // looking it up leads back to this same mount.
                              if (place == mount.point || view.mountAt(place) != &other ||
                                  !liesWhereKept(other, place))
                                  return;
                              // The first place stays until a preferred one comes: /b (2 bytes)
                              // replaces /a/b (4). With no place left, the mount gets no entry.
                              const auto [entry, added] = mounts.try_emplace(mount.point, place);
                              if (!added && preferredPath(place, entry->second))
                                  entry->second = place;
                          });
    }
    return mounts;
}

PathMap mountsFromTable(struct libmnt_table *table)
{
    CallArena arena;
    // The arena ends with this call, so the texts must be copied out before returning.
    return copiedOut(mountsOf(table, arena));
}

} // namespace quelt
