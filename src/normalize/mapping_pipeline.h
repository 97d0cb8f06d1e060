// The one assembly of the mapping list: the places of the live mounts,
// merged with the overlay half of the configuration, ordered. Each step
// works in the call's arena and keeps every entry's origin; the operations
// below run it and copy out what they hand back.
#ifndef QUELT_NORMALIZE_MAPPING_PIPELINE_H
#define QUELT_NORMALIZE_MAPPING_PIPELINE_H

#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "base/call_arena.h"
#include "base/path_tables.h"
#include "base/visibility.h"
#include "mounts/mapping_merge.h"
#include "mounts/mount_view.h"

// Bind half (from the live mount table) merged with the overlay half (from
// the configuration file); overlay entries win.
QUELT_EXPORTED PathMap mergeMountMappings();

// The live merged table, ordered longest from-prefix first, those of one
// length in byte order.
QUELT_EXPORTED std::vector<MountMapping> sortedMappings();

// Rewrites the path by the first entry of the merged table that begins it
// at a separator, longest from-prefix first.
QUELT_EXPORTED std::string checkBindMountPoint1(const std::string &path);

namespace quelt {

// The live merged table; the mount table is read before the configuration
// file. Where the mount table cannot be read, the overlay half alone.
TargetMap liveMergedTable(CallArena &arena);

// The same, ordered.
MappingList liveMappings(CallArena &arena);




// The files that another process's table is read from, as its own
// /proc/self/mountinfo and configuration file: its /proc/PID/mountinfo and
// the configuration file below its root.
struct TableFiles {
    std::string mountTable;
    std::string config;
    std::string root;  // the process's root (/proc/PID/root); empty: the caller's
};

// A place that would show what lies at a path, were it not for a mount
// that covers it.
struct CoveredPlace {
    std::string place;
    std::string coveredAt;  // the covering mount's point
    std::string type;       // and its file system's type
    unsigned long device;   // and device number
};

// The places of the live table (or of the table files name) that would
// show what lies at path (through the mount that shows it) but that
// another mount covers.
std::vector<CoveredPlace> liveCoveredPlaces(std::string_view path, CallArena &arena,
                                            const TableFiles *files = nullptr);

// One reading of the mount table (the live one, or the one files name) and
// of the configuration, for looking up the mapping that applies to any
// number of paths: the entry of the merged table whose from-prefix is the
// longest that begins a path, found from the places along that path alone,
// without assembling or ordering the whole table.
class MappingLookup {
public:
    // None, with errno set, where the mount table could not be read; the
    // mount table is read before the configuration file.
    static std::optional<MappingLookup> read(CallArena &arena, const TableFiles *files = nullptr);

    std::optional<Mapping> mappingFor(std::string_view path) const;

private:
    MappingLookup(MountView mounts, TargetMap layers, CallArena &arena);

    MountView mounts_;
    TargetMap layers_;  // the layers' places
    CallArena *arena_;
    // What each place looked up gave: paths of one batch share their
    // directories.
    std::unique_ptr<PlaceEntries> known_;
};

// liveMappings for the tables of files; the mount table is read as the
// live one is, and named in the same log record.
MappingList mappingsFrom(const TableFiles &files, CallArena &arena);

// What the C++ operations raise in that case.
struct MountTableUnread : std::runtime_error {
    explicit MountTableUnread(int error)
        : std::runtime_error("the mount table cannot be read"), error(error)
    {
    }
    int error;
};

} // namespace quelt

#endif
