// The merged table of prefix mappings: directory where content lies ->
// path under which the running system shows it, from the places of the
// mounts and the places of the overlay layers.
#ifndef QUELT_MOUNTS_MAPPING_MERGE_H
#define QUELT_MOUNTS_MAPPING_MERGE_H

#include <optional>
#include <string_view>

#include "base/call_arena.h"
#include "base/path_tables.h"
#include "mounts/mount_view.h"

namespace quelt {

// Every entry that the mounts (mountEntryAt) and the overlay layers' places
// (layerPlaces, which win at the same place) give, but those that the
// longest shorter entry beginning them already answers alike: the engine,
// taking the longest from-prefix that begins a path, answers as if they
// were there.
TargetMap mergedTable(const MountView &view, const TargetMap &layers, CallArena &arena);

// The entry of that table that is the longest from-prefix beginning path,
// found from the entries along path alone; none when no entry begins it.
std::optional<Mapping> mappingFor(const MountView &view, const TargetMap &layers,
                                  std::string_view path, CallArena &arena);

} // namespace quelt

#endif
