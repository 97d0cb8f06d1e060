#include "mounts/mapping_order.h"

#include <algorithm>

#include "mounts/mapping_assembly.h"

std::vector<MountMapping> orderMappings(const PathMap &merged)
{
    std::vector<MountMapping> list;
    list.reserve(merged.size());
    for (const auto &entry : merged)
        list.emplace_back(entry.first, entry.second);
    // Only the length counts: two from-prefixes of one length never both
    // begin the same path.
    std::sort(list.begin(), list.end(), [](const MountMapping &a, const MountMapping &b) {
        return a.first.size() > b.first.size();
    });
    return list;
}

std::vector<MountMapping> sortedMappings()
{
    return orderMappings(mergeMountMappings());
}
