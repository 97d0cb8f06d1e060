/*
 * Groups the listed configuration lines by section in one pass, skipping faulty lines.
 */
#include "config_sections.h"

namespace quelt_tool {

std::map<std::string, ConfigSection> configSections(const quelt::ConfigListing &listing)
{
    std::map<std::string, ConfigSection> sections;
    for (const quelt::ListedLine &line : listing.lines) {
        if (line.fault != quelt::LineFault::None)
            continue;
        if (line.header) {
            ConfigSection &section = sections[line.section];
            if (section.header == 0) {
                section.header = line.number;
                section.written = line.written;
            }
        } else if (!line.key.empty()) {
            sections[line.section].keys[line.key] = &line;
        }
    }
    return sections;
}

} // namespace quelt_tool
