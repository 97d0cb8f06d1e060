#include "mounts/mapping_order.h"

#include <algorithm>

#include "mounts/mapping_assembly.h"

namespace {

// Only the length counts: two from-prefixes of one length never both begin
// the same path.
bool longerFromPrefix(const MountMapping &a, const MountMapping &b)
{
    return a.first.size() > b.first.size();
}

} // namespace

std::vector<MountMapping> orderMappings(const PathMap &merged)
{
    std::vector<MountMapping> list;
    list.reserve(merged.size());
    for (const auto &entry : merged)
        list.emplace_back(entry.first, entry.second);
    std::sort(list.begin(), list.end(), longerFromPrefix);
    return list;
}

namespace quelt {

std::vector<OriginMapping> orderWithOrigins(const OriginTable &table)
{
    std::vector<OriginMapping> list;
    list.reserve(table.size());
    for (const auto &[from, target] : table)
        list.push_back(OriginMapping{{from, target.to}, target.origin});
    std::sort(list.begin(), list.end(), [](const OriginMapping &a, const OriginMapping &b) {
        return longerFromPrefix(a.mapping, b.mapping);
    });
    return list;
}

} // namespace quelt

std::vector<MountMapping> sortedMappings()
{
    return orderMappings(mergeMountMappings());
}
