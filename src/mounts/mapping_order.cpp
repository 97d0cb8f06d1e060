#include "mounts/mapping_order.h"

#include <algorithm>
#include <string>

#include "mounts/mapping_assembly.h"

namespace {

using quelt::CallArena;

// Only the length counts: two from-prefixes of one length never both begin
// the same path.
template <typename Mapping>
bool longerFromPrefix(const Mapping &a, const Mapping &b)
{
    return a.first.size() > b.first.size();
}

// The table's entries in its own order, put in order as views. The sort
// sees nothing but the lengths, in the same sequence as the table's own, so
// the order it gives is the one that sorting copies of the texts gives.
template <typename Table>
quelt::ViewPairs orderedViews(const Table &merged, CallArena &arena)
{
    quelt::ViewPairs views = quelt::entriesOf(merged, arena);
    std::sort(views.begin(), views.end(), longerFromPrefix<quelt::ViewPairs::value_type>);
    return views;
}

std::vector<MountMapping> copied(const quelt::ViewPairs &views)
{
    std::vector<MountMapping> list;
    list.reserve(views.size());
    for (const auto &[from, to] : views)
        list.emplace_back(std::string(from), std::string(to));
    return list;
}

} // namespace

std::vector<MountMapping> orderMappings(const PathMap &merged)
{
    CallArena arena;
    return copied(orderedViews(merged, arena));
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

ViewPairs sortedMappingViews(CallArena &arena)
{
    return orderedViews(liveMergedTable(arena), arena);
}

} // namespace quelt

std::vector<MountMapping> sortedMappings()
{
    // Every working table of the call lives in its arena; only the list
    // is the caller's.
    CallArena arena;
    return copied(quelt::sortedMappingViews(arena));
}
