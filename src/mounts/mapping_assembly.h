// The merged table of prefix mappings: directory where content lies ->
// path under which the running system shows it.
#ifndef QUELT_MOUNTS_MAPPING_ASSEMBLY_H
#define QUELT_MOUNTS_MAPPING_ASSEMBLY_H

#include <string>

#include "mounts/path_map.h"
#include "mounts/view_map.h"
#include "visibility.h"

// Re-expresses mount points that lie inside the source of another mount
// through that mount: mount point -> source in, re-expressed mount point ->
// source out.
QUELT_EXPORTED PathMap replaceTarget(const PathMap &mounts);

// Bind half (from the live mount table) merged with the overlay half (from
// the configuration file); overlay entries win.
QUELT_EXPORTED PathMap mergeMountMappings();

// The merge itself, on tables already read: mount point -> source mounts,
// and overlay layer -> merged directory.
PathMap mergeMappingHalves(const PathMap &mounts, const PathMap &overlays);

namespace quelt {

// replaceTarget into rewritten (empty, as replaceTarget makes it), with
// the working tables in the arena.
void reexpressedInto(const ViewMap &mounts, ViewMap &rewritten, CallArena &arena);
void reexpressedInto(const PathMap &mounts, PathMap &rewritten, CallArena &arena);

} // namespace quelt

// Rewrites the path by the first entry of the merged table that begins it,
// in the table's own order and without regard to separators.
QUELT_EXPORTED std::string checkBindMountPoint1(const std::string &path);

#endif
