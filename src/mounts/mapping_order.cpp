#include "mounts/mapping_order.h"

#include <algorithm>

namespace quelt {

MappingList orderedMappings(const TargetMap &merged, CallArena &arena)
{
    MappingList list(arena.resource());
    list.reserve(merged.size());
    for (const auto &[from, target] : merged)
        list.push_back(Mapping{from, target.to, target.origin});
    // Two from-prefixes of one length never both begin the same path, so
    // the length alone decides what the engine applies; byte order among
    // equal lengths makes the list itself independent of table order.
    std::sort(list.begin(), list.end(), [](const Mapping &a, const Mapping &b) {
        return a.from.size() != b.from.size() ? a.from.size() > b.from.size() : a.from < b.from;
    });
    return list;
}

std::vector<MountMapping> orderMappings(const PathMap &merged)
{
    CallArena arena;
    TargetMap table(arena.resource());
    copyInOrder(merged, table, [](TargetMap &to, const PathMap::value_type &entry) {
        to.emplace(entry.first, MappingTarget{entry.second, {}});
    });
    return copiedOut(orderedMappings(table, arena));
}

std::vector<MountMapping> copiedOut(const MappingList &list)
{
    std::vector<MountMapping> copy;
    copy.reserve(list.size());
    for (const Mapping &mapping : list)
        copy.emplace_back(std::string(mapping.from), std::string(mapping.to));
    return copy;
}

} // namespace quelt
