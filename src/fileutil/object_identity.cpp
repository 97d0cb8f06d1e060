#include "fileutil/object_identity.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <utility>

#include "base/c_resources.h"

namespace fileutil {

bool identify(int fd, ObjectId &id)
{
    struct stat st;
    if (fstat(fd, &st) != 0)
        return false;
    id = objectIdOf(st);
    return true;
}

bool isMountBoundary(int fd, dev_t parentDevice)
{
    struct statx sx;
    if (statx(fd, "", AT_EMPTY_PATH | AT_SYMLINK_NOFOLLOW, STATX_INO, &sx) != 0)
        return true; // what cannot be told apart is treated as foreign
    if ((sx.stx_attributes_mask & STATX_ATTR_MOUNT_ROOT) != 0 &&
        (sx.stx_attributes & STATX_ATTR_MOUNT_ROOT) != 0)
        return true;
    return makedev(sx.stx_dev_major, sx.stx_dev_minor) != parentDevice;
}

bool liesWithin(int fd, const ObjectId &ancestor)
{
    // O_PATH: climbing needs no read permission on the directories passed.
    quelt::Fd current(openat(fd, ".", O_PATH | O_DIRECTORY | O_CLOEXEC));
    ObjectId id;
    if (!current.valid() || !identify(current.get(), id))
        return false;
    for (;;) {
        if (id == ancestor)
            return true;
        quelt::Fd parent(openat(current.get(), "..", O_PATH | O_DIRECTORY | O_CLOEXEC));
        ObjectId parentId;
        if (!parent.valid() || !identify(parent.get(), parentId))
            return false;
        if (parentId == id) // the root is its own parent
            return false;
        current = std::move(parent);
        id = parentId;
    }
}

} // namespace fileutil
