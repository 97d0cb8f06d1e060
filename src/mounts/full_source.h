// The path of the content that one mount entry shows: its source followed
// by the directory of that file system that is mounted.
#ifndef QUELT_MOUNTS_FULL_SOURCE_H
#define QUELT_MOUNTS_FULL_SOURCE_H

#include <string>
#include <string_view>

#include "base/visibility.h"

struct libmnt_fs;

// The entry's source and root joined by one '/'; empty when either is missing.
QUELT_EXPORTED std::string getFullSource(struct libmnt_fs *fs);

namespace quelt {

// The join of getFullSource, of a source and a root as they are given (the
// mount table reader takes them untrimmed), into out (which is replaced).
void joinSource(std::string_view source, std::string_view root, std::string &out);

} // namespace quelt

#endif
