#include "explanation.h"

#include "task_tables.h"

namespace quelt_tool {

namespace {

// The engine hands these back as they are, with a code for scripts as a
// refusal has.
const Refusal kRootPath = {"root", "root path"};
const Refusal kRelativePath = {"relative", "relative path"};

} // namespace

Explanation explain(const MappingList &list, const std::string &path, const std::string &answer)
{
    Explanation e;
    e.path = path;
    e.answer = answer;
    const quelt::PathTrace trace = quelt::tracePath(list.entries, path, aliasRoot());
    if (trace.bypassed) {
        e.kept = path == "/" ? &kRootPath : &kRelativePath;
        e.underSysroot = e.mapped = e.traced = path;
        return e;
    }
    e.tmproot = trace.underSysroot != path;
    e.underSysroot = trace.underSysroot;
    if (trace.mapping)
        e.mapping = list.shown[*trace.mapping];
    e.mapped = trace.mapped;
    // The fold drops the leading "/var" of an alias such as /var/tmp/.
    if (trace.result != trace.mapped)
        e.varAlias = "/var" + trace.result.substr(0, trace.result.find('/', 1) + 1);
    e.traced = trace.result;
    // No mapping took the path elsewhere: say which mounts, if any, cover
    // the places that would have shown it.
    if (trace.mapped == trace.underSysroot) {
        e.covered = readingTask() ? quelt::coveringMounts(path, mountTableFile(), configFile())
                                  : quelt::coveringMounts(path);
        if (!e.covered.empty() && e.mapping && e.mapping->mapping.kept)
            e.mapping.reset();
    }
    return e;
}

} // namespace quelt_tool
