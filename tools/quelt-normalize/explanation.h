// How the library came to its answer for one path: the engine's steps
// against the mapping list with origins.
#ifndef QUELT_TOOLS_EXPLANATION_H
#define QUELT_TOOLS_EXPLANATION_H

#include <optional>
#include <string>
#include <vector>

#include "normalize/mapping_trace.h"

namespace quelt_tool {

// The live mapping list as the engine applies it, with origins.
using MappingList = std::vector<quelt::ExplainedMapping>;

// Reads the live mount table and the overlay configuration.
MappingList readMappingList();

struct Explanation {
    std::string path;
    std::string answer;         // what the library returned
    const char *kept = nullptr;  // why no rewrite was tried, if none was
    bool tmproot = false;        // "/tmproot" was read as "/sysroot"
    std::string underSysroot;    // the path after that step
    std::optional<quelt::ExplainedMapping> mapping;  // the mapping applied
    std::string mapped;          // the path after it
    std::string varAlias;        // the /var alias folded, e.g. "/var/tmp/"
    std::string traced;          // where the steps end: the answer, unless
                                 // the mounts changed in between
};

// The steps for a path the library answered with answer.
Explanation explain(const MappingList &list, const std::string &path, const std::string &answer);

} // namespace quelt_tool

#endif
