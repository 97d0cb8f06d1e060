// Reading the live mount table: every mount point whose content lives at
// another place of the system, with the resolved path of that place.
#ifndef QUELT_MOUNTS_MOUNT_TABLE_H
#define QUELT_MOUNTS_MOUNT_TABLE_H

#include <string>
#include <string_view>

#include "mounts/path_map.h"
#include "mounts/view_map.h"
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

namespace quelt {

// The mounts table of a parsed mount table, into mounts (empty, as
// default-constructed), with the working tables in the arena.
void mountTableInto(struct libmnt_table *table, ViewMap &mounts, CallArena &arena);
void mountTableInto(struct libmnt_table *table, PathMap &mounts, CallArena &arena);

// The same for /proc/self/mountinfo; mounts stays empty, after a log record,
// when it cannot be read.
void liveMountTableInto(ViewMap &mounts, CallArena &arena);
void liveMountTableInto(PathMap &mounts, CallArena &arena);

// The join of getFullSource, of a source and a root already trimmed, into
// out (which is replaced).
void joinSource(std::string_view source, std::string_view root, std::string &out);

// stat() of path, as isBlockDevice makes it: 0 for a block device, -1 for
// anything else that exists, the error number when stat() fails.
int blockDeviceStatus(const char *path);

} // namespace quelt

#endif
