#include "normalize/engine.h"

#include "mounts/mapping_order.h"

namespace {

constexpr size_t kLongestMappedPath = 4096;

// The /var directories that the system shows at the top level as well.
const char *const kVarAliases[] = {"/var/tmp/", "/var/opt/", "/var/srv/", "/var/mnt/"};

std::string foldVarAlias(const std::string &path)
{
    for (const char *alias : kVarAliases) {
        if (path.rfind(alias, 0) == 0)
            return path.substr(4);  // drop "/var", keep the '/' after it
    }
    return path;
}

// The rewrites in their order, against a list or an index of it.
template <typename Mappings>
std::string rewriteThrough(const Mappings &mappings, const std::string &path)
{
    using ::checkBindMountPoint;
    using quelt::checkBindMountPoint;
    const std::string underSysroot = replaceBeginString(path, "/tmproot", "/sysroot");
    return foldVarAlias(checkBindMountPoint(mappings, underSysroot));
}

} // namespace

namespace quelt {

bool bypassesMappings(const std::string &path)
{
    return path.empty() || path[0] != '/' || path == "/" || path.size() > kLongestMappedPath;
}

std::string rewriteThroughMappings(const std::vector<MountMapping> &mappings,
                                   const std::string &path)
{
    return rewriteThrough(mappings, path);
}

std::string rewriteThroughMappings(const ViewPairs &mappings, const std::string &path)
{
    return rewriteThrough(mappings, path);
}

std::string rewriteThroughMappings(const MappingIndex &index, const std::string &path)
{
    return rewriteThrough(index, path);
}

// The steps of rewriteThroughMappings, kept one by one. That function stays
// apart because the batch engine runs it for every path and needs none of
// the copies; the tests hold both to one result.
EngineTrace traceRewrite(const std::vector<MountMapping> &mappings, const std::string &path)
{
    EngineTrace trace;
    trace.underSysroot = replaceBeginString(path, "/tmproot", "/sysroot");
    trace.mapping = findMapping(mappings, trace.underSysroot);
    trace.mapped = trace.mapping == kNoMapping
                       ? trace.underSysroot
                       : applyMapping(mappings[trace.mapping], trace.underSysroot);
    trace.result = foldVarAlias(trace.mapped);
    return trace;
}

} // namespace quelt

std::string _pathNormalize(const std::string &path)
{
    // Decided before the mapping list is fetched: these cost no reading of
    // the mount table or the configuration.
    if (quelt::bypassesMappings(path))
        return path;
    // The list lives in the call's arena; only the result is new memory.
    quelt::CallArena arena;
    return quelt::rewriteThroughMappings(quelt::sortedMappingViews(arena), path);
}
