// The directories a removal must never empty: the process's root and
// working directory, the root of every process it can see, and the
// directories that hold the working directory or another process's root
// below them. The removal leaves each of them standing, like a mount point.
#ifndef QUELT_FILEUTIL_PROTECTED_DIRS_H
#define QUELT_FILEUTIL_PROTECTED_DIRS_H

#include <vector>

#include "fileutil/object_identity.h"

namespace fileutil {

class ProtectedDirectories {
public:
    // Gathers them as they are now. The process's own root is known by its
    // identity only: climbing from it leads nowhere, so what holds it is
    // found when a walk meets it. Roots of processes whose /proc entries
    // cannot be examined are not known. Each is found however deep it
    // lies. False when a directory could not be gathered for want of
    // descriptors or memory; may throw std::bad_alloc.
    bool gather();

    bool contains(const ObjectId &id) const;

    const ObjectId &root() const { return root_; }

private:
    void add(const ObjectId &id);
    // Adds the directory start names (relative to dirFd) and every
    // directory above it. False when some could not be added for want of
    // descriptors or memory.
    bool addWithAncestors(int dirFd, const char *start);

    ObjectId root_;
    std::vector<ObjectId> ids_;
};

// True when the directory open as fd, given as path, lies below the
// process's root (identity root): false for one reached from outside it,
// as through /proc/PID/root of a process with another root or mount
// namespace. Up to some 1,300 levels the climb opens no descriptor, so
// that a caller left with a single one is still judged; a directory the
// caller may read but not search is climbed from the directory that holds
// it.
bool reachedFromRoot(int fd, const char *path, const ObjectId &root);

// True when path passes through a process's root or working-directory link
// in /proc (/proc/PID/root, /proc/self/cwd, /proc/PID/task/TID/root, ...),
// told by the file system of the directory that holds the link.
bool passesThroughProcessLink(const char *path);

} // namespace fileutil

#endif
