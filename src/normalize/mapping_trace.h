// The live mapping list and the engine's steps for one path, for a tool
// that explains an answer rather than gives it.
#ifndef QUELT_NORMALIZE_MAPPING_TRACE_H
#define QUELT_NORMALIZE_MAPPING_TRACE_H

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "overlay/config_listing.h"

namespace quelt {

struct ExplainedMapping {
    std::string from;
    std::string to;
    bool overlay = false;  // false: from the mount table
    std::string section;   // for an overlay layer: the section listing it
    // For a place of a mount's content: the file system, as the device
    // number the mount table gives it ("major:minor"), and the directory of
    // that file system that lies at the from-prefix and is shown at the
    // to-prefix. Both empty for an overlay layer and for a kept entry.
    std::string device;
    std::string root;
    // A mount point that shows its own content below a shorter from-prefix,
    // mapped onto itself so that what lies below it stays as it is.
    bool kept = false;
};

// The live list as the engine applies it, longest from-prefix first, those
// of one length in byte order.
std::vector<ExplainedMapping> explainedMappings();

// The same list for another process's mount table and configuration,
// read from the files given (its /proc/PID/mountinfo and the configuration
// file below its root) by the same steps.
std::vector<ExplainedMapping> explainedMappingsFrom(const std::string &mountTable,
                                                    const std::string &config);

// The answers that batchPathNormalize gives for paths that it takes, from
// those files, with the /var aliases as they are below root (the process's
// /proc/PID/root; empty: the caller's own); none, with errno set, when the
// mount table cannot be read.
std::optional<std::vector<std::string>> normalizedFrom(const std::vector<std::string> &paths,
                                                       const std::string &mountTable,
                                                       const std::string &config,
                                                       const std::string &root = {});

struct PathTrace {
    bool bypassed = false;          // handed back before any mapping is looked at
    std::string underSysroot;       // after the /tmproot rewrite
    std::optional<size_t> mapping;  // the mapping applied, an index of the list
    std::string mapped;             // after it
    std::string result;             // after the /var fold
};

// The engine's steps for path against a list of explainedMappings, with
// the /var aliases as they are below aliasRoot (empty: the caller's root).
PathTrace tracePath(const std::vector<ExplainedMapping> &mappings, const std::string &path,
                    const std::string &aliasRoot = {});

// A mount that covers a place where what lies at a path would otherwise be
// shown outside /sysroot: why that place is not the answer.
struct CoveringMount {
    std::string place;   // the place it covers
    std::string point;   // its mount point
    std::string type;    // its file system's type
    std::string device;  // "major:minor"
};

// The covering mounts for path (as the engine reads it: single separators,
// /tmproot as /sysroot), of the live table, or of the tables of another
// process when mountTable is not empty; each mount point once.
std::vector<CoveringMount> coveringMounts(const std::string &path,
                                          const std::string &mountTable = {},
                                          const std::string &config = {});

// Where the library reads the overlay configuration.
const char *overlayConfigPath();

// A directory of the configuration as the overlay half maps it: without
// its trailing slashes.
std::string configuredDir(const std::string &dir);

// The overlay configuration at path line by line, as the library reads it
// for a normalization (listConfig for the System stage).
ConfigListing listOverlayConfig(const std::string &path);

} // namespace quelt

#endif
