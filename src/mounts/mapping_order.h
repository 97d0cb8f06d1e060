// The merged table as a list, longest from-prefix first.
#ifndef QUELT_MOUNTS_MAPPING_ORDER_H
#define QUELT_MOUNTS_MAPPING_ORDER_H

#include <vector>

#include "mounts/mapping_origins.h"
#include "mounts/mount_mapping.h"
#include "mounts/path_map.h"
#include "mounts/view_map.h"
#include "visibility.h"

// The live merged table, ordered.
QUELT_EXPORTED std::vector<MountMapping> sortedMappings();

// A merged table (from-prefix -> to-prefix) as that list.
std::vector<MountMapping> orderMappings(const PathMap &merged);

namespace quelt {

struct OriginMapping {
    MountMapping mapping;
    MappingOrigin origin;
};

// A table with origins, in the order of orderMappings.
std::vector<OriginMapping> orderWithOrigins(const OriginTable &table);

// The live merged table, ordered, as views into the call's arena: the list
// of sortedMappings without copies of its texts.
ViewPairs sortedMappingViews(CallArena &arena);

} // namespace quelt

#endif
