#include "mapping_list.h"

#include <map>
#include <utility>

namespace quelt_tool {

namespace {

using SectionLists = std::map<std::string, std::vector<std::string>>;  // key -> list

// What the configuration says of each section: the name its first header
// writes, and its lists of layers as the last line of each key gives them.
struct Sections {
    std::map<std::string, std::string> written;
    std::map<std::string, SectionLists> lists;
};

Sections readSections()
{
    Sections sections;
    const quelt::ConfigListing listing = quelt::listOverlayConfig(quelt::overlayConfigPath());
    for (const quelt::ListedLine &line : listing.lines) {
        if (line.fault != quelt::LineFault::None)
            continue;
        if (line.header)
            sections.written.emplace(line.section, line.written);
        else if (line.key == "LowerDir" || line.key == "UpperDir")
            sections.lists[line.section][line.key] = line.items;
    }
    return sections;
}

// The place of dir among the layers of the section, as the overlay half
// maps them: the lower directories first, then the upper ones, a later
// one taking the place of an earlier.
LayerRole roleOf(const SectionLists &lists, const std::string &dir)
{
    LayerRole role;
    const auto lower = lists.find("LowerDir");
    if (lower != lists.end()) {
        for (size_t i = 0; i < lower->second.size(); ++i)
            if (quelt::configuredDir(lower->second[i]) == dir)
                role.lower = i + 1;
    }
    const auto upper = lists.find("UpperDir");
    if (upper != lists.end()) {
        for (const std::string &item : upper->second)
            if (quelt::configuredDir(item) == dir)
                role = LayerRole{true, 0};
    }
    return role;
}

} // namespace

MappingList readMappingList()
{
    MappingList list;
    list.entries = quelt::explainedMappings();
    const Sections sections = list.entries.empty() ? Sections() : readSections();
    list.shown.reserve(list.entries.size());
    for (const quelt::ExplainedMapping &entry : list.entries) {
        ShownMapping shown{entry, entry.section, {}};
        if (entry.overlay) {
            const auto written = sections.written.find(entry.section);
            if (written != sections.written.end())
                shown.writtenSection = written->second;
            const auto lists = sections.lists.find(entry.section);
            if (lists != sections.lists.end())
                shown.role = roleOf(lists->second, entry.from);
        }
        list.shown.push_back(std::move(shown));
    }
    return list;
}

} // namespace quelt_tool
