// The merged table of prefix mappings: directory where content lies ->
// path under which the running system shows it, from the two halves.
#ifndef QUELT_MOUNTS_MAPPING_MERGE_H
#define QUELT_MOUNTS_MAPPING_MERGE_H

#include "base/call_arena.h"
#include "base/path_tables.h"

namespace quelt {

// mounts (mount point -> source) re-expressed and turned around, then the
// overlay layers (layer -> merged directory), which win over bind entries
// with the same from-prefix.
TargetMap mergedTable(const ViewMap &mounts, const TargetMap &layers, CallArena &arena);

// The same for tables already handed out.
PathMap mergeMappingHalves(const PathMap &mounts, const PathMap &overlays);

} // namespace quelt

#endif
