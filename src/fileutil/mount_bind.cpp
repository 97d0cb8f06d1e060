// path_is_mount_bind: whether two mount points show the same file system,
// told by the device numbers of their entries in the mount table of the
// calling process. A bind mount and the mount it was taken from show one
// file system; two mounts of tmpfs are two, whatever their source words.
#include <cerrno>
#include <new>
#include <string>

#include "fileutil/mountinfo_lines.h"
#include "quelt_core.h"

namespace {

// The device of the last entry mounted at one path, the mount on top.
struct MountMatch {
    bool found = false;
    dev_t device = 0;

    void record(const fileutil::MountLine &line)
    {
        found = true;
        device = line.device;
    }
};

int compareMounts(const char *path1, const char *path2)
{
    MountMatch first;
    MountMatch second;
    const bool read = fileutil::forEachMountLine([&](const fileutil::MountLine &line) {
        if (line.mountPoint == path1)
            first.record(line);
        if (line.mountPoint == path2)
            second.record(line);
        return true;
    });
    if (!read)
        return -1;
    if (!first.found || !second.found)
        return 0;
    return first.device == second.device ? 1 : 0;
}

} // namespace

extern "C" int path_is_mount_bind(const char *path1, const char *path2)
{
    if (path1 == nullptr || path2 == nullptr || path1[0] == '\0' || path2[0] == '\0') {
        errno = EINVAL;
        return -1;
    }
    try {
        return compareMounts(path1, path2);
    } catch (const std::bad_alloc &) {
        errno = ENOMEM;
        return -1;
    }
}
