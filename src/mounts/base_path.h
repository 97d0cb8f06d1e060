// Following a source path through the mounts: a source that is itself a
// mount point stands for that mount point's own source.
#ifndef QUELT_MOUNTS_BASE_PATH_H
#define QUELT_MOUNTS_BASE_PATH_H

#include <string>

#include "base/path_tables.h"
#include "base/visibility.h"

// Follows a source path through mount point -> source entries to the end of
// the chain, in canonical form.
QUELT_EXPORTED std::string resolveBasePath(const std::string &path, const PathMap &mounts);

#endif
