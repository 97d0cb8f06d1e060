#include "fileutil/directory_open.h"

#include <fcntl.h>

#include "base/c_resources.h"

namespace fileutil {

int openDirectoryAt(int dirFd, const char *name)
{
    return openat(dirFd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
}

int openExpectedParent(int fd, const ObjectId &expected)
{
    quelt::Fd parent(openat(fd, "..", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    ObjectId id;
    if (!parent.valid() || !identify(parent.get(), id) || id != expected)
        return -1;
    return parent.release();
}

} // namespace fileutil
