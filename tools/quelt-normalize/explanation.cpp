#include "explanation.h"

#include "mounts/mapping_origins.h"
#include "normalize/engine.h"

namespace quelt_tool {

MappingList readMappingList()
{
    MappingList list;
    list.entries = quelt::orderWithOrigins(quelt::liveMappingsWithOrigins());
    list.mappings.reserve(list.entries.size());
    for (const quelt::OriginMapping &entry : list.entries)
        list.mappings.push_back(entry.mapping);
    return list;
}

Explanation explain(const MappingList &list, const std::string &path, const std::string &answer)
{
    Explanation e;
    e.path = path;
    e.answer = answer;
    if (quelt::bypassesMappings(path)) {
        e.kept = path == "/" ? "root path" : "relative path";
        e.underSysroot = e.mapped = e.traced = path;
        return e;
    }
    const quelt::EngineTrace trace = quelt::traceRewrite(list.mappings, path);
    e.tmproot = trace.underSysroot != path;
    e.underSysroot = trace.underSysroot;
    if (trace.mapping != quelt::kNoMapping)
        e.mapping = list.entries[trace.mapping];
    e.mapped = trace.mapped;
    // The fold drops the leading "/var" of an alias such as /var/tmp/.
    if (trace.result != trace.mapped)
        e.varAlias = "/var" + trace.result.substr(0, trace.result.find('/', 1) + 1);
    e.traced = trace.result;
    return e;
}

} // namespace quelt_tool
