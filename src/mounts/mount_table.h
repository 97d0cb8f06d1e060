// Reading the live mount table: every mount point whose content lives at
// another place of the system, with the resolved path of that place.
#ifndef QUELT_MOUNTS_MOUNT_TABLE_H
#define QUELT_MOUNTS_MOUNT_TABLE_H

#include <string>

#include "mounts/path_map.h"
#include "visibility.h"

struct libmnt_fs;
struct libmnt_table;

// The entry's source and root joined by one '/'; empty when either is missing.
QUELT_EXPORTED std::string getFullSource(struct libmnt_fs *fs);

// True when the path (trailing '/' ignored) names a block device; otherwise
// false, with the reason in error.
QUELT_EXPORTED bool isBlockDevice(const std::string &path, std::string &error);

// Follows a source path through mount point -> source entries to the end of
// the chain, in canonical form.
QUELT_EXPORTED std::string resolveBasePath(const std::string &path, const PathMap &mounts);

// Mount point -> resolved source, for /proc/self/mountinfo.
QUELT_EXPORTED PathMap processMountInfo();

// The same result for a table that the caller parsed (fixtures in tests).
PathMap mountsFromTable(struct libmnt_table *table);

#endif
