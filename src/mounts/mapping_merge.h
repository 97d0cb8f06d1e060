// The merged table of prefix mappings: directory where content lies ->
// path under which the running system shows it, from the places of the
// mounts and the places of the overlay layers.
#ifndef QUELT_MOUNTS_MAPPING_MERGE_H
#define QUELT_MOUNTS_MAPPING_MERGE_H

#include <memory_resource>
#include <optional>
#include <string_view>
#include <unordered_map>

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

// What was found at places of one table, for looking up many paths.
using PlaceEntries = std::pmr::unordered_map<std::string_view, std::optional<MappingTarget>>;

// An entry that answers path as that table does (the longest of the
// entries along path, of which the table may leave out one that a shorter
// entry answers alike), found from the places along path alone, no
// shorter than the point of the mount that shows it; none when no entry
// begins it. known, when given, keeps what each place gave.
std::optional<Mapping> mappingFor(const MountView &view, const TargetMap &layers,
                                  std::string_view path, CallArena &arena,
                                  PlaceEntries *known = nullptr);

} // namespace quelt

#endif
