// Following a source path through the mounts: a source that is itself a
// mount point stands for that mount point's own source.
#include <unordered_set>

#include "mounts/mount_table.h"
#include "mounts/path_text.h"

std::string resolveBasePath(const std::string &path, const PathMap &mounts)
{
    std::string current = canonicalizePath(path);
    if (current.empty())
        return path;

    // Mounts may point back at each other; the walk ends at the first path
    // that it meets a second time.
    std::unordered_set<std::string> seen;
    while (seen.insert(current).second) {
        const auto found = mounts.find(current);
        if (found == mounts.end())
            return current;
        std::string next = canonicalizePath(found->second);
        if (next == current || next.empty())
            return next;
        current = std::move(next);
    }
    return current;
}
