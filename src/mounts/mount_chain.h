// The walk behind resolveBasePath, shared with the mount table reader,
// which knows the canonical form of most sources without asking the file
// system again.
#ifndef QUELT_MOUNTS_MOUNT_CHAIN_H
#define QUELT_MOUNTS_MOUNT_CHAIN_H

#include <string>
#include <unordered_set>
#include <utility>

namespace quelt {

// Follows `current` (already canonical) through mount point -> source
// entries of `mounts` while it is a mount point; canonicalOf(source) gives
// the canonical form of an entry's source. Ends at a path that is no mount
// point, at one that maps onto itself, or, when mounts point back at each
// other, at the first path met a second time.
template <typename Mounts, typename CanonicalOf>
std::string walkMountChain(std::string current, const Mounts &mounts, CanonicalOf canonicalOf)
{
    auto found = mounts.find(current);
    if (found == mounts.end())
        return current;  // the usual case, without a set of visited paths
    std::unordered_set<std::string> seen{current};
    while (true) {
        std::string next = canonicalOf(found->second);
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

} // namespace quelt

#endif
