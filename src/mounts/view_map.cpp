/*
 * Flattens either kind of table into arena-held pairs through one shared template, copying no
 * text.
 */
#include "mounts/view_map.h"

namespace quelt {

namespace {

template <typename Table>
ViewPairs entriesIn(const Table &table, CallArena &arena)
{
    ViewPairs entries(arena.resource());
    entries.reserve(table.size());
    // Over a PathMap these views point into its own strings, so its entries must outlive the
    // pairs.
    for (const auto &entry : table)
        entries.emplace_back(entry.first, entry.second);
    return entries;
}

} // namespace

ViewPairs entriesOf(const PathMap &table, CallArena &arena)
{
    return entriesIn(table, arena);
}

ViewPairs entriesOf(const ViewMap &table, CallArena &arena)
{
    return entriesIn(table, arena);
}

} // namespace quelt
