#include "fileutil/directory_open.h"

#include <cerrno>
#include <fcntl.h>
#include <utility>

#include "base/c_resources.h"

namespace fileutil {

int openDirectoryAt(int dirFd, const char *name)
{
    return openat(dirFd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
}

namespace {

// Opens the parent of the directory open as fd, through its "..", when it
// is the directory `expected` (one moved away meanwhile has another
// parent); -1 otherwise.
int openExpectedParent(int fd, const ObjectId &expected)
{
    quelt::Fd parent(openat(fd, "..", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    ObjectId id;
    if (!parent.valid() || !identify(parent.get(), id) || id != expected)
        return -1;
    return parent.release();
}

} // namespace

HeldParent holdParentIfNeeded(int childFd, quelt::Fd &parent, const ObjectId &parentId)
{
    quelt::Fd up(openExpectedParent(childFd, parentId));
    if (up.valid() || (errno != EACCES && errno != EPERM))
        return HeldParent();
    return std::move(parent);
}

int openParentBack(int fd, const ObjectId &expected, HeldParent &held)
{
    if (held.valid())
        return held.release();
    return openExpectedParent(fd, expected);
}

} // namespace fileutil
