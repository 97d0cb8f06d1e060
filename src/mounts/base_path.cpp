// Following a source path through the mounts: a source that is itself a
// mount point stands for that mount point's own source.
#include "mounts/mount_chain.h"
#include "mounts/mount_table.h"
#include "mounts/path_text.h"

std::string resolveBasePath(const std::string &path, const PathMap &mounts)
{
    std::string current = canonicalizePath(path);
    if (current.empty())
        return path;
    return quelt::walkMountChain(std::move(current), mounts, canonicalizePath);
}
