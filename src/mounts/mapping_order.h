// The merged table as a list, longest from-prefix first.
#ifndef QUELT_MOUNTS_MAPPING_ORDER_H
#define QUELT_MOUNTS_MAPPING_ORDER_H

#include <vector>

#include "base/call_arena.h"
#include "base/path_tables.h"

namespace quelt {

// The entries of merged, longest from-prefix first, those of one length in
// byte order.
MappingList orderedMappings(const TargetMap &merged, CallArena &arena);

// The same for a table handed out.
std::vector<MountMapping> orderMappings(const PathMap &merged);

// A list as the engine's callers take it.
std::vector<MountMapping> copiedOut(const MappingList &list);

} // namespace quelt

#endif
