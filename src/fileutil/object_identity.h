// Telling file-system objects apart by device and inode number: the walks
// use it to know a directory again when they reach it another way, and to
// see where a tree crosses into another mount.
#ifndef QUELT_FILEUTIL_OBJECT_IDENTITY_H
#define QUELT_FILEUTIL_OBJECT_IDENTITY_H

#include <sys/stat.h>

namespace fileutil {

struct ObjectId {
    dev_t device = 0;
    ino_t inode = 0;
};

inline bool operator==(const ObjectId &a, const ObjectId &b)
{
    return a.device == b.device && a.inode == b.inode;
}

inline bool operator!=(const ObjectId &a, const ObjectId &b)
{
    return !(a == b);
}

inline ObjectId objectIdOf(const struct stat &st)
{
    return ObjectId{st.st_dev, st.st_ino};
}

// The identity of the object open as fd; false when fstat() fails.
bool identify(int fd, ObjectId &id);

// True when the directory open as fd is the root of a mount, or lies on
// another file system than parentDevice: a bind mount of a directory of the
// same file system shows only in the mount-root attribute.
bool isMountBoundary(int fd, dev_t parentDevice);

// True when the directory open as fd is `ancestor` or lies below it, as
// its ".." entries lead up to the root. False also when the way up cannot
// be followed.
bool liesWithin(int fd, const ObjectId &ancestor);

} // namespace fileutil

#endif
