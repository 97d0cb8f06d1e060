// Opening directories for the walks without being led elsewhere: never
// through a final symbolic link, and back up only to the directory a walk
// came from.
#ifndef QUELT_FILEUTIL_DIRECTORY_OPEN_H
#define QUELT_FILEUTIL_DIRECTORY_OPEN_H

#include "base/c_resources.h"
#include "fileutil/object_identity.h"

namespace fileutil {

// Opens name (relative to dirFd, or AT_FDCWD) for reading as a directory,
// refusing a symbolic link; -1 with errno set when it cannot.
int openDirectoryAt(int dirFd, const char *name);

// A walk's way back up from a directory it goes down into is the
// directory's "..". Where the walker may read the directory but not search
// it, that ".." cannot be opened; the parent's own descriptor is kept open
// instead while the walk is below it; none is held otherwise.
using HeldParent = quelt::Fd;

// Called on the way down from the directory open as parent (identity
// parentId) into the one open as childFd: takes parent over when the
// child's ".." cannot be opened for want of permission; holds none
// otherwise.
HeldParent holdParentIfNeeded(int childFd, quelt::Fd &parent, const ObjectId &parentId);

// Opens the directory to climb back to from fd: the held parent, or else
// the parent through "..", when it is `expected`; -1 otherwise.
int openParentBack(int fd, const ObjectId &expected, HeldParent &held);

} // namespace fileutil

#endif
