// Where the running system shows what lies at a place, by the mount table
// alone.
//
// A directory of a file system is shown at every visible mount of it whose
// root holds the directory, below that mount's point, where no other mount
// covers that place (a mount at or above it, below the point, that shows
// something else). The place taken is outside /sysroot: of those, the one
// whose mount shows the deepest directory of the file system (a bind of
// that very directory before the disk's whole mount), then the shortest,
// then the first byte for byte: a fixed rule, so that no table order
// decides and a namespace and its copies agree. Where no place outside
// /sysroot shows it, a place stays as it is (a propagated copy below the
// deployment in /sysroot is no better name than the place itself). A disk
// mounted twice keeps its shorter mount point.
//
// Content lies below /sysroot (whatever root its mount shows) and below a
// mount of a whole file system (root "/"): only places there are mapped.
// A path seen through a mount of part of a file system (the /var bind) is
// already a name the running system shows and stays as it is.
//
// The table's entries are the places where that rule can change its
// answer: the mount points, and, below a mapped place, the places where a
// mount of the same content shows it at a mount point of another mount
// (so that what lies below a covered place is not taken there).
#ifndef QUELT_MOUNTS_MOUNT_MAPPINGS_H
#define QUELT_MOUNTS_MOUNT_MAPPINGS_H

#include <optional>
#include <string_view>

#include "base/call_arena.h"
#include "base/path_tables.h"
#include "mounts/mount_view.h"

namespace quelt {

// Whether content at place, shown by mount, lies where it is kept: below
// /sysroot, or in a whole file system.
bool liesWhereKept(const VisibleMount &mount, std::string_view place);

// The place taken to show dir of device: of the places outside /sysroot
// that show it and that no other mount covers, the one the rule above
// takes; `fallback` when there is none.
std::string_view shownPlace(const MountView &view, dev_t device, std::string_view dir,
                            std::string_view fallback, CallArena &arena);

// The entry of the mount table's half at place, which mount shows (the
// view's mountAt(place)), where one may be needed: mapped onto the place
// taken to show its content, or kept as it is (origin.kept) where that is
// place itself or where place is a mount point whose content is not
// mapped. Whether an entry above place already gives the same answer is
// the merged table's to decide.
std::optional<MappingTarget> mountEntryAt(const MountView &view, const VisibleMount &mount,
                                          std::string_view place, CallArena &arena);

// Calls visit(place) for every place where mountEntryAt may give an entry
// (the same place may come more than once).
template <typename Visit>
void forEachEntryPlace(const MountView &view, CallArena &arena, Visit visit);

// Where the running system shows an overlay layer: for each configured
// layer (layer -> merged directory), only while the mount table shows an
// overlay on top at its merged directory, every place that shows the
// layer's content, mapped onto the merged directory. Of a place that
// several sections map, the section whose name comes first byte for byte
// keeps it (then the merged directory that does).
// mountedAt, when given, names for a merged directory the place where the
// mount table shows it when that differs from its text (/var/opt/tools for
// /opt/tools where /opt is a link to var/opt).
TargetMap layerPlaces(const MountView &view, const TargetMap &layers, CallArena &arena,
                      const ViewMap *mountedAt = nullptr);

// Why the mount of the place that would show dir of device is not taken
// there: for each such place that another mount covers, calls
// visit(place, coveringMount).
template <typename Visit>
void forEachCoveredPlace(const MountView &view, dev_t device, std::string_view dir,
                         CallArena &arena, Visit visit);

template <typename Visit>
void forEachEntryPlace(const MountView &view, CallArena &arena, Visit visit)
{
    for (const VisibleMount &covering : view.mounts()) {
        visit(covering.point);
        if (covering.known)
            view.forEachPlace(covering.device, covering.root, arena,
                              [&](const VisibleMount &, std::string_view place) { visit(place); });
        // Where a mount above it shows a directory at this mount point, the
        // same directory shown by the other mounts of its file system is a
        // place where the answer may change.
        view.forEachMountAbove(covering.point, [&](const VisibleMount &above) {
            if (!above.known)
                return;
            const std::string_view dir = dirAt(above, covering.point, arena);
            view.forEachPlace(above.device, dir, arena,
                              [&](const VisibleMount &, std::string_view place) { visit(place); });
        });
    }
}

template <typename Visit>
void forEachCoveredPlace(const MountView &view, dev_t device, std::string_view dir,
                         CallArena &arena, Visit visit)
{
    view.forEachPlace(device, dir, arena, [&](const VisibleMount &mount, std::string_view place) {
        const VisibleMount *shown = view.mountAt(place);
        if (shown != nullptr && shown != &mount)
            visit(place, *shown);
    });
}

} // namespace quelt

#endif
