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
#include "normalize/var_aliases.h"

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
