// path_is_mount_bind: whether two mount points show the same mounted source,
// read from the kernel's table of mounted file systems.
#include <cstring>
#include <mntent.h>

#include "base/c_resources.h"
#include "quelt_core.h"

namespace {

using quelt::MallocPtr;

// Room for the longest line's leading fields: a source and a mount point of
// up to 4095 bytes each, octal escapes quadrupling them, and the type. The
// reader cuts longer lines after that, in their options.
constexpr int kLineBufferSize = 64 * 1024;

// The source and file-system type of the last entry mounted at one path.
struct MountMatch {
    MallocPtr<char> source;
    MallocPtr<char> type;

    bool found() const { return source != nullptr; }

    bool record(const struct mntent &entry)
    {
        source.reset(strdup(entry.mnt_fsname));
        type.reset(strdup(entry.mnt_type));
        return source != nullptr && type != nullptr;
    }
};

bool sameMount(const MountMatch &a, const MountMatch &b)
{
    return std::strcmp(a.type.get(), b.type.get()) == 0 &&
           std::strcmp(a.source.get(), b.source.get()) == 0;
}

} // namespace

extern "C" int path_is_mount_bind(const char *path1, const char *path2)
{
    if (path1 == nullptr || path2 == nullptr || path1[0] == '\0' || path2[0] == '\0')
        return -1;
    quelt::MountEntryStream table(setmntent("/proc/mounts", "r"));
    if (!table)
        return -1;
    MallocPtr<char> line(static_cast<char *>(std::malloc(kLineBufferSize)));
    if (!line)
        return -1;

    MountMatch first;
    MountMatch second;
    struct mntent entry;
    while (getmntent_r(table.get(), &entry, line.get(), kLineBufferSize) != nullptr) {
        // The last matching line, the mount on top, wins.
        if (std::strcmp(entry.mnt_dir, path1) == 0 && !first.record(entry))
            return -1;
        if (std::strcmp(entry.mnt_dir, path2) == 0 && !second.record(entry))
            return -1;
    }
    if (!first.found() || !second.found())
        return 0;
    return sameMount(first, second) ? 1 : 0;
}
