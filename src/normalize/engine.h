// The normalization engine: /tmproot rewrite, the first matching mapping,
// the /var alias fold.
#ifndef QUELT_NORMALIZE_ENGINE_H
#define QUELT_NORMALIZE_ENGINE_H

#include <string>
#include <vector>

#include "mounts/mount_mapping.h"
#include "mounts/view_map.h"
#include "visibility.h"

// True when the path has a "." or ".." component.
QUELT_EXPORTED bool containsDotComponents(const std::string &path);

// The text with a leading `from` replaced by `to`.
QUELT_EXPORTED std::string replaceBeginString(const std::string &text,
                                              const std::string &from,
                                              const std::string &to);

// The path with the first matching mapping of the ordered list applied.
QUELT_EXPORTED std::string checkBindMountPoint(const std::vector<MountMapping> &mappings,
                                               const std::string &path);

// The normalized path, against the live mount table and configuration.
QUELT_EXPORTED std::string _pathNormalize(const std::string &path);

namespace quelt {

// True for the paths the engine hands back as they are, before any mapping
// is looked at: empty, relative, the root "/", or over 4096 bytes.
bool bypassesMappings(const std::string &path);

// The /tmproot rewrite, the first matching mapping and the /var fold, for a
// path that does not bypass the mappings.
std::string rewriteThroughMappings(const std::vector<MountMapping> &mappings,
                                   const std::string &path);

class MappingIndex;

// checkBindMountPoint and the rewrite against the ordered list as views in
// a call's arena, and against an index of it: the same results.
std::string checkBindMountPoint(const ViewPairs &mappings, const std::string &path);
std::string checkBindMountPoint(const MappingIndex &index, const std::string &path);
std::string rewriteThroughMappings(const ViewPairs &mappings, const std::string &path);
std::string rewriteThroughMappings(const MappingIndex &index, const std::string &path);

constexpr size_t kNoMapping = static_cast<size_t>(-1);

// The index of the mapping that checkBindMountPoint applies to the path, or
// kNoMapping.
size_t findMapping(const std::vector<MountMapping> &mappings, const std::string &path);

// The path with one mapping applied; the mapping must match it.
std::string applyMapping(const MountMapping &mapping, const std::string &path);

// The course through rewriteThroughMappings, step by step, of a path that
// does not bypass the mappings.
struct EngineTrace {
    std::string underSysroot;     // after the /tmproot rewrite
    size_t mapping = kNoMapping;  // the mapping applied, an index of the list
    std::string mapped;           // after it
    std::string result;           // after the /var fold
};

EngineTrace traceRewrite(const std::vector<MountMapping> &mappings, const std::string &path);

} // namespace quelt

#endif
