#include "normalize/engine.h"

#include <cerrno>
#include <utility>

#include "base/path_prefix.h"
#include "normalize/mapping_pipeline.h"
#include "normalize/prefix_rewrite.h"

namespace quelt {

namespace {

constexpr size_t kLongestMappedPath = 4096;

// The /var directories that the system shows at the top level as well.
const char *const kVarAliases[] = {"/var/tmp/", "/var/opt/", "/var/srv/", "/var/mnt/"};

std::string foldVarAlias(std::string path)
{
    for (const char *alias : kVarAliases) {
        if (beginsWith(path, alias))
            return path.substr(4);  // drop "/var", keep the '/' after it
    }
    return path;
}

std::string underSysroot(const std::string &path)
{
    return replaceBeginString(path, "/tmproot", "/sysroot");
}

std::string mappedBy(const Mapping *mapping, const std::string &path)
{
    return mapping == nullptr ? path : appliedMapping(mapping->from, mapping->to, path);
}

} // namespace

bool bypassesMappings(const std::string &path)
{
    return path.empty() || path[0] != '/' || path == "/" || path.size() > kLongestMappedPath;
}

std::string rewriteThroughMappings(const MappingIndex &mappings, const std::string &path)
{
    const std::string start = underSysroot(path);
    return foldVarAlias(mappedBy(mappings.firstMatch(start), start));
}

EngineTrace traceRewrite(const MappingIndex &mappings, const std::string &path)
{
    EngineTrace trace;
    trace.underSysroot = underSysroot(path);
    trace.mapping = mappings.firstMatch(trace.underSysroot);
    trace.mapped = mappedBy(trace.mapping, trace.underSysroot);
    trace.result = foldVarAlias(trace.mapped);
    return trace;
}

} // namespace quelt

namespace quelt {

std::optional<std::string> normalizedPath(const std::string &path)
{
    // Decided before the mapping list is fetched: these cost no reading of
    // the mount table or the configuration.
    if (bypassesMappings(path))
        return path;
    // The table lives in the call's arena; only the result is new memory.
    // One path needs only the longest from-prefix that matches it, not the
    // whole list in order.
    // The table is built for the path the mappings are looked up with.
    CallArena arena;
    const std::string start = underSysroot(path);
    const std::optional<TargetMap> merged = tableToNormalize(start, arena);
    if (!merged)
        return std::nullopt;
    const std::optional<Mapping> mapping = longestMatch(*merged, start);
    return foldVarAlias(mappedBy(mapping ? &*mapping : nullptr, start));
}

} // namespace quelt

std::string _pathNormalize(const std::string &path)
{
    std::optional<std::string> normalized = quelt::normalizedPath(path);
    if (!normalized)
        throw quelt::MountTableUnread(errno);
    return std::move(*normalized);
}
