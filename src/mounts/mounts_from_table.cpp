// Turning a parsed mount table into mount point -> resolved source: the
// place at which the content shown under each mount point is reached when
// the device holding it is seen through its own mount point.
#include <new>

#include "mounts/libmount_holders.h"
#include "mounts/mount_table.h"
#include "mounts/path_text.h"

namespace {

struct MountTables {
    PathMap sources;        // mount point -> full source; the last listing counts
    PathMap devicePoints;   // block device path -> mount point; the last listing counts
};

// Adds one entry to the tables, or leaves it out when it has no usable
// mount point or its source is no absolute path (tmpfs, proc, ...).
void addEntry(libmnt_fs *fs, MountTables &tables)
{
    const char *target = mnt_fs_get_target(fs);
    if (target == nullptr)
        return;
    const std::string mountPoint = canonicalizePath(trim(target));
    if (mountPoint.empty())
        return;
    // A whole device is its node followed by '/', which no canonical form
    // resolves; dropping the slash leaves the node's path.
    const std::string source = trimTrailingSlash(canonicalizePath(getFullSource(fs)));
    if (source.empty() || source.front() != '/')
        return;
    std::string ignored;
    if (isBlockDevice(source, ignored))
        tables.devicePoints[source] = mountPoint;
    tables.sources[mountPoint] = source;
}

MountTables readEntries(libmnt_table *table)
{
    MountTables tables;
    quelt::MountIterHolder iter(mnt_new_iter(MNT_ITER_FORWARD));
    if (!iter)
        throw std::bad_alloc();
    libmnt_fs *fs = nullptr;
    // An error ends the reading like the end of the table does.
    while (mnt_table_next_fs(table, iter.get(), &fs) == 0)
        addEntry(fs, tables);
    return tables;
}

// Whether device names the start of path up to a separator: /dev/sda1
// begins /dev/sda1 and /dev/sda1/x, but not /dev/sda10.
bool beginsAtSeparator(const std::string &path, const std::string &device)
{
    return path.compare(0, device.size(), device) == 0 &&
           (path.size() == device.size() || path[device.size()] == '/');
}

// The path with its leading device path replaced by the device's mount
// point. Of several devices that begin it, the longest is the one that
// holds it.
std::string throughDeviceMountPoint(const std::string &path, const PathMap &devicePoints)
{
    const PathMap::value_type *best = nullptr;
    for (const auto &device : devicePoints) {
        if (beginsAtSeparator(path, device.first) &&
            (best == nullptr || device.first.size() > best->first.size()))
            best = &device;
    }
    if (best == nullptr)
        return path;
    const std::string rest = path.substr(best->first.size());
    // A device mounted at "/" itself: the rest brings its own '/'.
    if (best->second == "/" && !rest.empty())
        return rest;
    return best->second + rest;
}

} // namespace

PathMap mountsFromTable(struct libmnt_table *table)
{
    const MountTables tables = readEntries(table);
    PathMap result;
    for (const auto &mount : tables.sources) {
        const std::string resolved = throughDeviceMountPoint(
            resolveBasePath(mount.second, tables.sources), tables.devicePoints);
        if (resolved != mount.first)
            result[mount.first] = resolved;
    }
    return result;
}
