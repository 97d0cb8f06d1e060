// How the library came to its answer for one path: the engine's steps
// against the mapping list with origins.
#ifndef QUELT_TOOLS_EXPLANATION_H
#define QUELT_TOOLS_EXPLANATION_H

#include <optional>
#include <string>
#include <vector>

#include "mapping_list.h"
#include "path_checks.h"

namespace quelt_tool {

struct Explanation {
    std::string path;
    std::string answer;         // what the library returned
    const Refusal *kept = nullptr;  // why no rewrite was tried, if none was
    bool tmproot = false;        // "/tmproot" was read as "/sysroot"
    std::string underSysroot;    // the path after that step
    std::optional<ShownMapping> mapping;  // the mapping applied
    std::string mapped;          // the path after it
    std::string varAlias;        // the /var alias folded, e.g. "/var/tmp/"
    // Where the path is left as it is because other mounts cover the places
    // outside /sysroot that would show what lies there: those mounts.
    std::vector<quelt::CoveringMount> covered;
    std::string traced;          // where the steps end: the answer, unless
                                 // the mounts changed in between
};

// The steps for a path the library answered with answer.
Explanation explain(const MappingList &list, const std::string &path, const std::string &answer);

} // namespace quelt_tool

#endif
