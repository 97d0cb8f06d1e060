// The live mapping list as the tool shows it: each mapping with the name
// its section's header writes, and for an overlay layer its place among
// the section's layers.
#ifndef QUELT_TOOLS_MAPPING_LIST_H
#define QUELT_TOOLS_MAPPING_LIST_H

#include <cstddef>
#include <string>
#include <vector>

#include "normalize/mapping_trace.h"

namespace quelt_tool {

// Where an overlay layer stands in its section: the upper directory, or
// the n-th lower one (from 1). Bind mounts have neither.
struct LayerRole {
    bool upper = false;
    size_t lower = 0;
};

struct ShownMapping {
    quelt::ExplainedMapping mapping;
    std::string writtenSection;  // as the section's header writes it
    LayerRole role;
};

struct MappingList {
    std::vector<quelt::ExplainedMapping> entries;  // as the engine takes them
    std::vector<ShownMapping> shown;               // the same, entry by entry

    bool empty() const { return entries.empty(); }
    size_t size() const { return entries.size(); }
};

// Reads the live mount table and the overlay configuration; the names and
// layers of the sections from the configuration file as it stands then.
MappingList readMappingList();

} // namespace quelt_tool

#endif
