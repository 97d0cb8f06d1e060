// The sections of the overlay configuration, grouped from its lines the
// way the tool names them in --table and in --check alike.
#ifndef QUELT_TOOLS_CONFIG_SECTIONS_H
#define QUELT_TOOLS_CONFIG_SECTIONS_H

#include <cstddef>
#include <map>
#include <string>

#include "normalize/mapping_trace.h"

namespace quelt_tool {

// Where a section's first header stands and how it writes the name, and
// each key's line (the last, which counts).
struct ConfigSection {
    size_t header = 0;  // 0: no header names it
    std::string written;
    std::map<std::string, const quelt::ListedLine *> keys;
};

// The sections of the lines of listing that are not malformed, by the
// name the library reads; they point into listing.
std::map<std::string, ConfigSection> configSections(const quelt::ConfigListing &listing);

} // namespace quelt_tool

#endif
