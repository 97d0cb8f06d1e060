// The file system is asked once for each mount point, once for each source
// and once whether the source is a device, of the entries kept only; what a
// later step needs again (the canonical form of a source) is taken from
// what this reading found. The working tables live in the call's arena.
#include "mounts/mounts_from_table.h"

#include <libmount/libmount.h>

#include <algorithm>
#include <new>
#include <unordered_map>

#include "base/libmount_objects.h"
#include "base/path_prefix.h"
#include "base/path_text.h"
#include "mounts/canonicalizer.h"
#include "mounts/full_source.h"
#include "mounts/hidden_mounts.h"
#include "mounts/mount_chain.h"
#include "mounts/shown_path.h"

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
    // mount point -> source, of the mounts that are not hidden; the last
    // listing counts
    std::pmr::unordered_map<std::string_view, Source> sources;
    // block device path -> mount point, likewise
    ViewMap devicePoints;
    std::size_t longestDevice = 0;
};

// Adds one entry to the tables, or leaves it out when its source is no
// absolute path (tmpfs, proc, ...: a name, which would otherwise resolve
// against the working directory), or the mount table marks its root or
// mount point as removed ("//deleted").
void addEntry(libmnt_fs *fs, const char *target, MountTables &tables, CallArena &arena,
              quelt::Canonicalizer &canonical, std::string &scratch)
{
    const char *rawSource = mnt_fs_get_source(fs);
    const char *rawRoot = mnt_fs_get_root(fs);
    if (rawSource == nullptr || rawRoot == nullptr)
        return;
    // Taken as written, not trimmed: libmount has undone the table's
    // escapes, so a blank at either end belongs to the name ("/x " is
    // another directory than "/x").
    const std::string_view source = rawSource;
    const std::string_view root = rawRoot;
    if (!quelt::beginsWith(source, "/") || quelt::endsWith(root, "//deleted") ||
        quelt::endsWith(target, "//deleted"))
        return;
    // Nothing is asked of the file system for an entry left out.
    const std::string_view mountPoint = arena.copy(canonical.canonicalForm(target));
    quelt::joinSource(source, root, scratch);
    // A whole device is its node followed by '/', which no canonical form
    // resolves; dropping the slash leaves the node's path, which is then
    // no longer known to be canonical. An absolute source stays absolute.
    const std::string_view resolved = canonical.canonicalForm(scratch.c_str());
    const std::string_view sourcePath = quelt::withoutTrailingSlashes(resolved);
    const Source found{arena.copy(sourcePath), sourcePath.size() == resolved.size()};
    if (canonical.isBlockDevice(found.path.data())) {
        tables.longestDevice = std::max(tables.longestDevice, found.path.size());
        tables.devicePoints[found.path] = mountPoint;
    }
    tables.sources[mountPoint] = found;
}

// Every entry with a mount point, then those that some path still shows
// into the tables; a hidden mount shows nothing where it is mounted.
MountTables readEntries(libmnt_table *table, CallArena &arena, quelt::Canonicalizer &canonical)
{
    std::pmr::vector<libmnt_fs *> entries(arena.resource());
    std::pmr::vector<quelt::ListedMount> listed(arena.resource());
    const int count = mnt_table_get_nents(table);
    entries.reserve(count > 0 ? static_cast<std::size_t>(count) : 0);
    listed.reserve(entries.capacity());
    quelt::MountIterHolder iter(mnt_new_iter(MNT_ITER_FORWARD));
    if (!iter)
        throw std::bad_alloc();
    libmnt_fs *fs = nullptr;
    // An error ends the reading like the end of the table does.
    while (mnt_table_next_fs(table, iter.get(), &fs) == 0) {
        // As written, like the source and root (see addEntry); the view is
        // of the whole C string, which addEntry hands to the system.
        const char *rawTarget = mnt_fs_get_target(fs);
        const std::string_view target = rawTarget == nullptr ? std::string_view() : rawTarget;
        if (target.empty())
            continue;
        entries.push_back(fs);
        listed.push_back({mnt_fs_get_id(fs), mnt_fs_get_parent_id(fs), target});
    }
    const std::pmr::vector<bool> hidden = quelt::hiddenMounts(listed, arena);
    MountTables tables(arena);
    std::string scratch;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        if (!hidden[i])
            addEntry(entries[i], listed[i].mountPoint.data(), tables, arena, canonical, scratch);
    }
    return tables;
}

std::string canonicalOf(const Source &source, quelt::Canonicalizer &canonical)
{
    const std::string path(source.path);
    return source.canonical ? path : std::string(canonical.canonicalForm(path.c_str()));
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
    return quelt::pathBelow(found->second, path.substr(found->first.size()), arena);
}

// Where the content of a mount with this source is shown: the source
// followed through the mounts, then seen through its device's mount point.
std::string_view resolvedPlace(const Source &source, const MountTables &tables, CallArena &arena,
                               quelt::Canonicalizer &canonical)
{
    // Most sources are canonical already and no mount point.
    if (source.canonical && tables.sources.count(source.path) == 0)
        return throughDeviceMountPoint(source.path, tables, arena);
    const std::string end = quelt::walkMountChain(
        canonicalOf(source, canonical), tables.sources,
        [&canonical](const Source &next) { return canonicalOf(next, canonical); });
    return throughDeviceMountPoint(arena.copy(end), tables, arena);
}

} // namespace

namespace quelt {

// Every question this reading asks of the file system goes through one
// canonicalizer, which lives as long as the reading.
ViewMap mountsOf(struct libmnt_table *table, CallArena &arena)
{
    Canonicalizer canonical(arena);
    const MountTables tables = readEntries(table, arena, canonical);
    ViewMap mounts(arena.resource());
    for (const auto &[mountPoint, source] : tables.sources) {
        const std::string_view place = resolvedPlace(source, tables, arena, canonical);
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
