// Where a mount shows a place, and which of several such paths is taken.
#ifndef QUELT_MOUNTS_SHOWN_PATH_H
#define QUELT_MOUNTS_SHOWN_PATH_H

#include <string_view>

#include "base/call_arena.h"

namespace quelt {

// The mount point followed by the rest of a path below what it shows (the
// rest is empty or begins with '/'): one slash between them, also for the
// mount point "/".
inline std::string_view pathBelow(std::string_view mountPoint, std::string_view rest,
                                  CallArena &arena)
{
    if (mountPoint == "/" && !rest.empty())
        return rest;
    return arena.copy(mountPoint, rest);
}

// Of two paths that could stand for one place (mount points that show one
// source, sources that come to one mount point), whether a is the one
// taken: the shorter, and of equally long ones the first byte for byte. A
// fixed rule, so that no table order and no other mount decides; on a
// booted system the mount below "/" is shorter than every propagated copy
// of it below the deployment in /sysroot.
inline bool preferredPath(std::string_view a, std::string_view b)
{
    return a.size() != b.size() ? a.size() < b.size() : a < b;
}

} // namespace quelt

#endif
