// Which mounts of a mount table no path shows any more.
#ifndef QUELT_MOUNTS_HIDDEN_MOUNTS_H
#define QUELT_MOUNTS_HIDDEN_MOUNTS_H

#include <memory_resource>
#include <string_view>
#include <vector>

#include "base/call_arena.h"

namespace quelt {

// One entry of the table: its id, the id of the mount it is mounted on,
// and its mount point as the table writes it.
struct ListedMount {
    int id;
    int parent;
    std::string_view mountPoint;
};

// For each entry in table order, whether it is hidden: another mount is
// mounted on it at its own mount point (of several at one mount point that
// none there is mounted on, all but the one listed last), a mount on the
// same parent covers a directory above its mount point, or the mount it is
// on is hidden (below that mount's point) or covered (at it). Parents count
// only when they are listed, so a table without real parent ids (a
// fixture) hides by the first rule alone.
std::pmr::vector<bool> hiddenMounts(const std::pmr::vector<ListedMount> &listed,
                                    CallArena &arena);

} // namespace quelt

#endif
