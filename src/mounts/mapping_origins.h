// The merged table of prefix mappings together with where each entry comes
// from, for callers that explain a mapping rather than apply it.
#ifndef QUELT_MOUNTS_MAPPING_ORIGINS_H
#define QUELT_MOUNTS_MAPPING_ORIGINS_H

#include <string>
#include <unordered_map>

#include "mounts/path_map.h"
#include "mounts/view_map.h"
#include "overlay/overlay_mappings.h"

namespace quelt {

struct MappingOrigin {
    bool overlay = false;  // false: a mount of the mount table
    std::string section;   // for an overlay layer: the section listing it
};

struct OriginTarget {
    std::string to;
    MappingOrigin origin;
};

// from-prefix -> to-prefix and origin
using OriginTable = std::unordered_map<std::string, OriginTarget>;

// The merge of the bind half (mounts: mount point -> source, re-expressed
// by replaceTarget and turned around) and the overlay half, whose entries
// win over bind entries with the same from-prefix.
OriginTable mergeWithOrigins(const PathMap &mounts, const OverlayLayers &layers);

// The live table: the mount table is read before the configuration file.
OriginTable liveMappingsWithOrigins();

// from-prefix -> to-prefix
PathMap withoutOrigins(const OriginTable &table);

// withoutOrigins(liveMappingsWithOrigins()), which is mergeMountMappings,
// for a normalization: the same entries in the same order, built in the
// call's arena.
ViewMap liveMergedTable(CallArena &arena);

} // namespace quelt

#endif
