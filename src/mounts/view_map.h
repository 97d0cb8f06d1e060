// Tables of texts that live in a call's arena, beside PathMaps.
//
// A ViewMap hashes its texts as a PathMap does. Built by the same
// assignments in the same order, from the same bucket count, the two hold
// their entries in the same order, so that whatever a later step decides
// by that order comes out alike over either. The steps of the mapping
// assembly are written once for both: over ViewMaps for a normalization,
// over PathMaps for the operations that hand their tables out.
#ifndef QUELT_MOUNTS_VIEW_MAP_H
#define QUELT_MOUNTS_VIEW_MAP_H

#include <cstddef>
#include <memory_resource>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "mounts/call_arena.h"
#include "mounts/path_map.h"

namespace quelt {

using ViewMap = std::pmr::unordered_map<std::string_view, std::string_view>;

// (key, value) pairs in order, as views.
using ViewPairs = std::pmr::vector<std::pair<std::string_view, std::string_view>>;

// An empty table asked for `buckets` buckets at construction (0: as a
// default-constructed one).
template <typename Table>
Table emptyTable(std::size_t buckets, CallArena &arena);

template <>
inline PathMap emptyTable<PathMap>(std::size_t buckets, CallArena &)
{
    return PathMap(buckets);
}

template <>
inline ViewMap emptyTable<ViewMap>(std::size_t buckets, CallArena &arena)
{
    return ViewMap(buckets, arena.resource());
}

// Sets key to value, replacing an earlier value of the key. A PathMap keeps
// copies; a ViewMap keeps the views, whose texts must outlive it.
inline void assign(PathMap &table, std::string_view key, std::string_view value)
{
    table.insert_or_assign(std::string(key), std::string(value));
}

inline void assign(ViewMap &table, std::string_view key, std::string_view value)
{
    table.insert_or_assign(key, value);
}

// A table's entries, in its own order.
ViewPairs entriesOf(const PathMap &table, CallArena &arena);
ViewPairs entriesOf(const ViewMap &table, CallArena &arena);

} // namespace quelt

#endif
