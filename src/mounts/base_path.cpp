/*
 * Canonicalizes the path and follows the mount chain from there; an empty canonical form returns
 * the path unchanged.
 */
#include "mounts/base_path.h"

#include "base/path_text.h"
#include "mounts/mount_chain.h"

std::string resolveBasePath(const std::string &path, const PathMap &mounts)
{
    std::string current = canonicalizePath(path);
    if (current.empty())
        return path;
    return quelt::walkMountChain(std::move(current), mounts, canonicalizePath);
}
