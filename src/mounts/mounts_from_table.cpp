// The file system is asked once for each mount point, once for each source
// and once whether the source is a device; what a later step needs again
// (the canonical form of a source) is taken from what this reading found.
// The working tables live in the call's arena.
#include "mounts/mounts_from_table.h"

#include <libmount/libmount.h>

#include <algorithm>
#include <new>
#include <unordered_map>

#include "base/libmount_objects.h"
#include "base/path_prefix.h"
#include "base/path_text.h"
#include "mounts/block_device.h"
#include "mounts/full_source.h"
#include "mounts/mount_chain.h"

namespace {

using quelt::CallArena;
using quelt::ViewMap;

// A mount's source. `canonical` says that canonicalizePath(path) gives path
// back: it is what realpath() made of the joined source, or the joined
// source itself where realpath() could not resolve it.
struct Source {
    std::string_view path;
    bool canonical;
};

struct MountTables {
    explicit MountTables(CallArena &arena)
        : sources(arena.resource()), devicePoints(arena.resource())
    {
    }
    // mount point -> source; the last listing counts
    std::pmr::unordered_map<std::string_view, Source> sources;
    // block device path -> mount point; the last listing counts
    ViewMap devicePoints;
    std::size_t longestDevice = 0;
};

// The canonical form of text (a view of a C string whole, or of its start),
// in canonical's buffer or text itself.
std::string_view canonicalText(std::string_view text, quelt::CanonicalPath &canonical,
                               std::string &scratch)
{
    const char *path = text.data();
    if (text.data()[text.size()] != '\0') {
        scratch.assign(text);
        path = scratch.c_str();
    }
    return canonical.resolve(path);
}

// Adds one entry to the tables, or leaves it out when it has no usable
// mount point or its source is no absolute path (tmpfs, proc, ...).
void addEntry(libmnt_fs *fs, MountTables &tables, CallArena &arena,
              quelt::CanonicalPath &canonical, std::string &scratch)
{
    const char *target = mnt_fs_get_target(fs);
    if (target == nullptr)
        return;
    const std::string_view trimmedTarget = quelt::trimmedView(target);
    if (trimmedTarget.empty())
        return;
    const std::string_view mountPoint =
        arena.copy(canonicalText(trimmedTarget, canonical, scratch));

    const char *rawSource = mnt_fs_get_source(fs);
    const char *rawRoot = mnt_fs_get_root(fs);
    if (rawSource == nullptr || rawRoot == nullptr)
        return;
    quelt::joinSource(quelt::trimmedView(rawSource), quelt::trimmedView(rawRoot), scratch);
    if (scratch.empty())
        return;
    // A whole device is its node followed by '/', which no canonical form
    // resolves; dropping the slash leaves the node's path, which is then
    // no longer known to be canonical.
    const std::string_view resolved = canonical.resolve(scratch.c_str());
    const std::string_view sourcePath = quelt::withoutTrailingSlashes(resolved);
    if (sourcePath.empty() || sourcePath.front() != '/')
        return;
    const Source source{arena.copy(sourcePath), sourcePath.size() == resolved.size()};
    if (quelt::blockDeviceStatus(source.path.data()) == 0) {
        tables.longestDevice = std::max(tables.longestDevice, source.path.size());
        tables.devicePoints[source.path] = mountPoint;
    }
    tables.sources[mountPoint] = source;
}

MountTables readEntries(libmnt_table *table, CallArena &arena)
{
    MountTables tables(arena);
    quelt::CanonicalPath canonical;
    std::string scratch;
    quelt::MountIterHolder iter(mnt_new_iter(MNT_ITER_FORWARD));
    if (!iter)
        throw std::bad_alloc();
    libmnt_fs *fs = nullptr;
    // An error ends the reading like the end of the table does.
    while (mnt_table_next_fs(table, iter.get(), &fs) == 0)
        addEntry(fs, tables, arena, canonical, scratch);
    return tables;
}

std::string canonicalOf(const Source &source)
{
    const std::string path(source.path);
    return source.canonical ? path : canonicalizePath(path);
}

// The path with its leading device path replaced by the device's mount
// point. A device path begins the path only up to a separator (/dev/sda1
// begins /dev/sda1/x, not /dev/sda10); of several devices that begin it,
// the longest is the one that holds it.
std::string_view throughDeviceMountPoint(std::string_view path, const MountTables &tables,
                                         CallArena &arena)
{
    ViewMap::const_iterator found = tables.devicePoints.end();
    const auto isDevice = [&](std::string_view prefix) {
        found = tables.devicePoints.find(prefix);
        return found != tables.devicePoints.end();
    };
    quelt::findPrefixes(path, tables.longestDevice, quelt::PrefixEnd::Separator, isDevice);
    if (found == tables.devicePoints.end())
        return path;
    const std::string_view rest = path.substr(found->first.size());
    // A device mounted at "/" itself: the rest brings its own '/'.
    if (found->second == "/" && !rest.empty())
        return rest;
    return arena.copy(found->second, rest);
}

// Where the content of a mount with this source is shown: the source
// followed through the mounts, then seen through its device's mount point.
std::string_view resolvedPlace(const Source &source, const MountTables &tables, CallArena &arena)
{
    // Most sources are canonical already and no mount point.
    if (source.canonical && tables.sources.count(source.path) == 0)
        return throughDeviceMountPoint(source.path, tables, arena);
    const std::string end =
        quelt::walkMountChain(canonicalOf(source), tables.sources, canonicalOf);
    return throughDeviceMountPoint(arena.copy(end), tables, arena);
}

} // namespace

namespace quelt {

ViewMap mountsOf(struct libmnt_table *table, CallArena &arena)
{
    const MountTables tables = readEntries(table, arena);
    ViewMap mounts(arena.resource());
    for (const auto &[mountPoint, source] : tables.sources) {
        const std::string_view place = resolvedPlace(source, tables, arena);
        if (place != mountPoint)
            mounts.insert_or_assign(mountPoint, place);
    }
    return mounts;
}

PathMap mountsFromTable(struct libmnt_table *table)
{
    CallArena arena;
    return copiedOut(mountsOf(table, arena));
}

} // namespace quelt
