// The path of the content that one mount entry shows: its source followed
// by the directory of that file system that is mounted.
#ifndef QUELT_MOUNTS_FULL_SOURCE_H
#define QUELT_MOUNTS_FULL_SOURCE_H

#include <string>

#include "base/visibility.h"

struct libmnt_fs;

// The entry's source and root joined by one '/'; empty when either is missing.
QUELT_EXPORTED std::string getFullSource(struct libmnt_fs *fs);

#endif
