#include "normalize/engine.h"


#include <cerrno>
#include <utility>

#include "base/path_prefix.h"
#include "normalize/mapping_pipeline.h"
#include "normalize/prefix_rewrite.h"

namespace quelt {

namespace {

constexpr size_t kLongestMappedPath = 4096;

// The /var directories that an image-based system shows at the top level
// as well, through links such as /opt -> var/opt.
// /tmproot is another name of /sysroot, as a whole first component only.
std::string underSysroot(const std::string &path)
{
    if (beginsAtSeparator(path, "/tmproot"))
        return "/sysroot" + path.substr(8);
    return path;
}

// Repeated separators read as one: nothing else of the text changes.
std::string singleSeparators(const std::string &path)
{
    std::string single;
    single.reserve(path.size());
    for (const char c : path) {
        if (c != '/' || single.empty() || single.back() != '/')
            single.push_back(c);
    }
    return single;
}


std::string mappedBy(const Mapping *mapping, const std::string &path)
{
    return mapping == nullptr ? path : appliedMapping(mapping->from, mapping->to, path);
}

} // namespace

std::string lookedUpAs(const std::string &path)
{
    if (path.find("//") == std::string::npos)
        return underSysroot(path);
    return underSysroot(singleSeparators(path));
}

bool bypassesMappings(const std::string &path)
{
    return path.empty() || path[0] != '/' || path == "/" || path.size() > kLongestMappedPath;
}

std::string rewriteThroughMappings(const MappingIndex &mappings, const std::string &path)
{
    const std::string start = lookedUpAs(path);
    return VarAliases().folded(mappedBy(mappings.firstMatch(start), start));
}

std::string rewriteThroughLookup(const MappingLookup &lookup, const std::string &path,
                                 VarAliases &aliases)
{
    const std::string start = lookedUpAs(path);
    const std::optional<Mapping> mapping = lookup.mappingFor(start);
    return aliases.folded(mappedBy(mapping ? &*mapping : nullptr, start));
}

EngineTrace traceRewrite(const MappingIndex &mappings, const std::string &path,
                         const std::string &aliasRoot)
{
    EngineTrace trace;
    trace.underSysroot = lookedUpAs(path);
    trace.mapping = mappings.firstMatch(trace.underSysroot);
    trace.mapped = mappedBy(trace.mapping, trace.underSysroot);
    trace.result = VarAliases(aliasRoot).folded(trace.mapped);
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
    const std::optional<MappingLookup> lookup = MappingLookup::read(arena);
    if (!lookup)
        return std::nullopt;
    VarAliases aliases;
    return rewriteThroughLookup(*lookup, path, aliases);
}

} // namespace quelt

std::string _pathNormalize(const std::string &path)
{
    std::optional<std::string> normalized = quelt::normalizedPath(path);
    if (!normalized)
        throw quelt::MountTableUnread(errno);
    return std::move(*normalized);
}
