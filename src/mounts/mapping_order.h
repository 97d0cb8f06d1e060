// The merged table as a list, longest from-prefix first.
#ifndef QUELT_MOUNTS_MAPPING_ORDER_H
#define QUELT_MOUNTS_MAPPING_ORDER_H

#include <vector>

#include "base/call_arena.h"
#include "base/path_tables.h"

namespace quelt {

// The entries of merged in its own order, sorted by from-prefix length:
// the order the engine needs.
MappingList orderedMappings(const TargetMap &merged, CallArena &arena);

// Puts the from-prefixes of each length of such a list in byte order, the
// order in which lists are handed out, whatever the table's order was.
void orderTiesByBytes(MappingList &list);

// orderedMappings, ties in byte order, for a table handed out.
std::vector<MountMapping> orderMappings(const PathMap &merged);

// A list as the engine's callers take it.
std::vector<MountMapping> copiedOut(const MappingList &list);

} // namespace quelt

#endif
