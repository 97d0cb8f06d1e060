#include "mounts/base_path.h"

#include <unordered_set>
#include <utility>

#include "base/path_text.h"

// Follows the canonical form of the path through mount point -> source
// entries while it is a mount point. Ends at a path that is no mount point,
// at one that maps onto itself, or, when mounts point back at each other,
// at the first path met a second time.
std::string resolveBasePath(const std::string &path, const PathMap &mounts)
{
    std::string current = canonicalizePath(path);
    if (current.empty())
        return path;
    auto found = mounts.find(current);
    if (found == mounts.end())
        return current;  // the usual case, without a set of visited paths
    std::unordered_set<std::string> seen{current};
    while (true) {
        std::string next = canonicalizePath(found->second);
        if (next == current || next.empty())
            return next;
        current = std::move(next);
        if (!seen.insert(current).second)
            return current;
        found = mounts.find(current);
        if (found == mounts.end())
            return current;
    }
}
