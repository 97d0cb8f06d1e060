// The ordered mapping list, and the first of its mappings that matches a
// path. For a batch the list is indexed by from-prefix: one index serves
// every path of the batch, and finding a path's mapping costs a few
// lookups at the path's separators, however many mappings there are.
#ifndef QUELT_NORMALIZE_MAPPING_INDEX_H
#define QUELT_NORMALIZE_MAPPING_INDEX_H

#include <memory_resource>
#include <optional>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "base/call_arena.h"
#include "base/path_tables.h"

namespace quelt {

class MappingIndex {
public:
    // mappings: ordered longest from-prefix first, each from-prefix once
    // (as the mapping order makes it); it must outlive the index. Without
    // an arena, firstMatch walks the list.
    explicit MappingIndex(const MappingList &mappings);
    MappingIndex(const MappingList &mappings, CallArena &arena);

    // The first mapping of the list that matches path (which is not
    // empty), or null when none does.
    const Mapping *firstMatch(std::string_view path) const;

private:
    const MappingList &mappings_;
    bool indexed_;
    std::pmr::unordered_map<std::string_view, const Mapping *> byFromPrefix_;
    std::pmr::vector<bool> hasLength_;  // some from-prefix has this length
};

// The entry of the merged table that the ordered list's first match would
// be: the one whose from-prefix is the longest that matches path, found by
// one lookup per separator of path (two from-prefixes of one length never
// both match). None when no entry matches.
std::optional<Mapping> longestMatch(const TargetMap &merged, std::string_view path);

} // namespace quelt

#endif
