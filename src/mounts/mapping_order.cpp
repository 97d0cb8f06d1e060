/*
 * Turns a merged prefix table into a list sorted by descending from-prefix length, in arena
 * storage for internal use or copied into owned strings for callers.
 */
#include "mounts/mapping_order.h"

#include <algorithm>

namespace quelt {

MappingList orderedMappings(const TargetMap &merged, CallArena &arena)
{
    MappingList list(arena.resource());
    list.reserve(merged.size());
    for (const auto &[from, target] : merged)
        list.push_back(Mapping{from, target.to, target.origin});
    // Only the length counts: two from-prefixes of one length never both
    // begin the same path.
    std::sort(list.begin(), list.end(), [](const Mapping &a, const Mapping &b) {
        // "/srv/data" (9 bytes) lands before "/srv" (4), so a scan from the front meets the longer
        // prefix first.
        return a.from.size() > b.from.size();
    });
    return list;
}

void orderTiesByBytes(MappingList &list)
{
    for (auto run = list.begin(); run != list.end();) {
        // Needs equal lengths to be adjacent already; lengths 9, 5, 5, 4 give runs of 1, 2 and 1.
        // The run's first entry matches itself, so the loop advances.
        const auto end = std::find_if(run, list.end(), [&](const Mapping &mapping) {
            return mapping.from.size() != run->from.size();
        });
        std::sort(run, end, [](const Mapping &a, const Mapping &b) { return a.from < b.from; });
        run = end;
    }
}

std::vector<MountMapping> orderMappings(const PathMap &merged)
{
    CallArena arena;
    TargetMap table(arena.resource());
    for (const auto &[from, to] : merged)
        table.emplace(from, MappingTarget{to, {}});
    MappingList list = orderedMappings(table, arena);
    orderTiesByBytes(list);
    // The list's storage belongs to the local arena, so the result must be copied before
    // returning.
    return copiedOut(list);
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
