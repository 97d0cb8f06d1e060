// The merged table of prefix mappings: directory where content lies ->
// path under which the running system shows it, from the two halves.
#ifndef QUELT_MOUNTS_MAPPING_MERGE_H
#define QUELT_MOUNTS_MAPPING_MERGE_H

#include "base/call_arena.h"
#include "base/path_tables.h"
#include "mounts/mount_mappings.h"

namespace quelt {

// The places of the mounts, then the overlay layers (layer -> merged
// directory), which win over mount entries with the same from-prefix; then
// each mount point that shows its own content below a from-prefix, kept
// as it is.
TargetMap mergedTable(const MountMappings &mounts, const TargetMap &layers, CallArena &arena);

} // namespace quelt

#endif
