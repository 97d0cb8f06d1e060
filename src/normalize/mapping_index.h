// The ordered mapping list indexed by from-prefix, for a batch: one index
// serves every path of the batch, and finding a path's mapping costs a few
// lookups at the path's separators, however many mappings there are.
#ifndef QUELT_NORMALIZE_MAPPING_INDEX_H
#define QUELT_NORMALIZE_MAPPING_INDEX_H

#include <memory_resource>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "mounts/call_arena.h"
#include "mounts/view_map.h"

namespace quelt {

using ViewMapping = ViewPairs::value_type;

class MappingIndex {
public:
    // mappings: ordered longest from-prefix first, each from-prefix once
    // (as the mapping order makes it); it must outlive the index.
    MappingIndex(const ViewPairs &mappings, CallArena &arena);

    // The mapping that checkBindMountPoint applies first to path (which is
    // not empty), or null when none matches.
    const ViewMapping *firstMatch(std::string_view path) const;

private:
    std::pmr::unordered_map<std::string_view, const ViewMapping *> byFromPrefix_;
    std::pmr::vector<bool> hasLength_;  // some from-prefix has this length
};

} // namespace quelt

#endif
