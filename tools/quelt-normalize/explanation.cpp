#include "explanation.h"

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
    const quelt::PathTrace trace = quelt::tracePath(list.entries, path);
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
    return e;
}

} // namespace quelt_tool
