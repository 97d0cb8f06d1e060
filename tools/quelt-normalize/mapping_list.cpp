#include "mapping_list.h"

#include <map>
#include <utility>

#include "config_sections.h"
#include "task_tables.h"

namespace quelt_tool {

namespace {

// The place of dir among the layers of the section, as the overlay half
// maps them: the lower directories first, then the upper ones, a later
// one taking the place of an earlier.
LayerRole roleOf(const ConfigSection &section, const std::string &dir)
{
    LayerRole role;
    const auto lower = section.keys.find("LowerDir");
    if (lower != section.keys.end()) {
        const std::vector<std::string> &items = lower->second->items;
        for (size_t i = 0; i < items.size(); ++i)
            if (quelt::configuredDir(items[i]) == dir)
                role.lower = i + 1;
    }
    const auto upper = section.keys.find("UpperDir");
    if (upper != section.keys.end()) {
        for (const std::string &item : upper->second->items)
            if (quelt::configuredDir(item) == dir)
                role = LayerRole{true, 0};
    }
    return role;
}

} // namespace

MappingList readMappingList()
{
    MappingList list;
    list.entries = readingTask() ? taskMappings() : quelt::explainedMappings();
    const quelt::ConfigListing listing = list.entries.empty()
                                             ? quelt::ConfigListing()
                                             : quelt::listOverlayConfig(configFile());
    const std::map<std::string, ConfigSection> sections = configSections(listing);
    list.shown.reserve(list.entries.size());
    for (const quelt::ExplainedMapping &entry : list.entries) {
        ShownMapping shown{entry, entry.section, {}};
        const auto section = entry.overlay ? sections.find(entry.section) : sections.end();
        if (section != sections.end()) {
            if (section->second.header != 0)
                shown.writtenSection = section->second.written;
            shown.role = roleOf(section->second, entry.from);
        }
        list.shown.push_back(std::move(shown));
    }
    return list;
}

} // namespace quelt_tool
