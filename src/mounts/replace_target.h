// Mount points re-expressed through the mounts whose sources hold them.
#ifndef QUELT_MOUNTS_REPLACE_TARGET_H
#define QUELT_MOUNTS_REPLACE_TARGET_H

#include "base/call_arena.h"
#include "base/path_tables.h"
#include "base/visibility.h"

// mount point -> source in, re-expressed mount point -> source out.
QUELT_EXPORTED PathMap replaceTarget(const PathMap &mounts);

namespace quelt {

// The same, in the arena.
ViewMap reexpressed(const ViewMap &mounts, CallArena &arena);

} // namespace quelt

#endif
