// Opening directories for the walks without being led elsewhere: never
// through a final symbolic link, and back up only to the directory a walk
// came from.
#ifndef QUELT_FILEUTIL_DIRECTORY_OPEN_H
#define QUELT_FILEUTIL_DIRECTORY_OPEN_H

#include "fileutil/object_identity.h"

namespace fileutil {

// Opens name (relative to dirFd, or AT_FDCWD) for reading as a directory,
// refusing a symbolic link; -1 with errno set when it cannot.
int openDirectoryAt(int dirFd, const char *name);

// Opens the parent of the directory open as fd, through its "..", when it
// is the directory `expected` (one moved away meanwhile has another
// parent); -1 otherwise.
int openExpectedParent(int fd, const ObjectId &expected);

} // namespace fileutil

#endif
