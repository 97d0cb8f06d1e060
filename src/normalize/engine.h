// The normalization engine: the /tmproot rewrite, the first matching
// mapping, the /var alias fold.
#ifndef QUELT_NORMALIZE_ENGINE_H
#define QUELT_NORMALIZE_ENGINE_H

#include <optional>
#include <string>
#include <utility>

#include "base/path_tables.h"
#include "base/visibility.h"
#include "normalize/mapping_index.h"
#include "normalize/mapping_pipeline.h"

// The normalized path, against the live mount table and configuration.
// Raises std::runtime_error (quelt::MountTableUnread) when the mount table
// cannot be read.
QUELT_EXPORTED std::string _pathNormalize(const std::string &path);

namespace quelt {

// The same; none, with errno set, when the mount table cannot be read.
std::optional<std::string> normalizedPath(const std::string &path);

// True for the paths the engine hands back as they are, before any mapping
// is looked at: empty, relative, the root "/", or over 4096 bytes.
bool bypassesMappings(const std::string &path);

// What the mappings are looked up with: the path with repeated separators
// read as one, and a leading /tmproot component read as /sysroot.
std::string lookedUpAs(const std::string &path);

// The /tmproot rewrite, the first matching mapping and the /var fold, for a
// path that does not bypass the mappings.
std::string rewriteThroughMappings(const MappingIndex &mappings, const std::string &path);

// The /var fold: a leading /var/tmp/, /var/opt/, /var/srv/ or /var/mnt/
// loses its "/var" only where the top-level name shows the same directory
// (a link to it; same device and inode): on such a system /tmp is often a
// file system of its own, and /var/tmp/x no file there. Each alias is
// asked of the file system once, when a path first needs it, so that the
// paths of one call share the answer.
// The names are those below root (another process's root, as
// /proc/PID/root; empty: the caller's own), resolved as inside it.
class VarAliases {
public:
    explicit VarAliases(std::string root = {}) : root_(std::move(root)) {}

    std::string folded(std::string path);

private:
    static const char *const kAliases[];
    bool sameDirectory(const char *a, const char *b) const;

    std::string root_;
    signed char shown_[4] = {-1, -1, -1, -1};  // -1: not asked yet
};

// The same, with the mapping looked up from the places along the path.
std::string rewriteThroughLookup(const MappingLookup &lookup, const std::string &path,
                                 VarAliases &aliases);

// The same, step by step.
struct EngineTrace {
    std::string underSysroot;         // after the /tmproot rewrite
    const Mapping *mapping = nullptr;  // the mapping applied, if any
    std::string mapped;               // after it
    std::string result;               // after the /var fold
};

// aliasRoot: where the /var aliases are asked (see VarAliases).
EngineTrace traceRewrite(const MappingIndex &mappings, const std::string &path,
                         const std::string &aliasRoot = {});

} // namespace quelt

#endif
