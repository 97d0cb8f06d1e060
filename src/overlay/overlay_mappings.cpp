#include "overlay/overlay_mappings.h"

#include <string_view>

#include "normalize/log_sink.h"

const char *const kOverlayConfigPath = "/ostree/pkgs/system-ovl.conf";

namespace {

const char *const kFunction = "getOverlayMountMappings";

bool endsWith(std::string_view text, std::string_view suffix)
{
    return text.size() >= suffix.size() &&
           text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

// Every directory listed under key goes to assign with the section's merged
// directory and name; later entries replace earlier ones.
template <typename Section, typename Text, typename Assign>
void mapLayers(const Section &section, const char *key, const Text &mergeDir, const Text &name,
               Assign &assign)
{
    const auto dirs = section.find(key);
    if (dirs == section.end())
        return;
    for (const auto &dir : dirs->second)
        assign(dir, mergeDir, name);
}

// The selection of getOverlayMountMappings over a parsed configuration,
// handing every (layer, merged directory, section) to assign in order.
template <typename Config, typename Assign>
void selectOverlayLayers(const Config &config, std::string &mode, Assign assign)
{
    const auto general = config.find("General");
    if (general == config.end()) {
        QUELT_LOG(quelt::kLogError, kFunction, "The General section was not found");
        return;
    }
    const auto modeItems = general->second.find("Mode");
    if (modeItems == general->second.end() || modeItems->second.empty()) {
        QUELT_LOG(quelt::kLogError, kFunction,
                  "The Mode configuration was not found or the Mode value is empty");
        return;
    }
    mode = modeItems->second.front();
    const std::string_view suffix = mode == "normal" ? "-N" : "-M";

    for (const auto &section : config) {
        if (!endsWith(section.first, suffix))
            continue;
        const auto mergeDir = section.second.find("MergeDir");
        if (mergeDir == section.second.end() || mergeDir->second.empty()) {
            QUELT_LOG(quelt::kLogWarning, kFunction,
                      "in section %s MergeDir was not found or its value is empty",
                      std::string(section.first).c_str());
            continue;
        }
        mapLayers(section.second, "LowerDir", mergeDir->second.front(), section.first, assign);
        mapLayers(section.second, "UpperDir", mergeDir->second.front(), section.first, assign);
    }
}

PathMap withoutSections(const quelt::OverlayLayers &layers)
{
    PathMap mappings(layers.size());
    for (const auto &[dir, layer] : layers)
        mappings.emplace(dir, layer.mergeDir);
    return mappings;
}

// The configuration as a normalization reads it: every section in
// parseConfig's order, with only the lists that the selection looks at.
using SelectedLists = std::pmr::unordered_map<std::string_view, std::pmr::vector<std::string_view>>;
using SelectionConfig = std::pmr::unordered_map<std::string_view, SelectedLists>;

class SelectionSink : public quelt::ExpandedConfigSink {
public:
    SelectionSink(SelectionConfig &config, quelt::CallArena &arena)
        : config_(config), arena_(arena), section_(arena.resource())
    {
    }
    void beginSection(std::string_view name) override
    {
        name_ = name;
        // Looked up only, never walked: room for its four lists at once.
        section_ = SelectedLists(4, arena_.resource());
    }
    void value(std::string_view key, const std::vector<std::string_view> &items) override
    {
        if (key != "Mode" && key != "LowerDir" && key != "UpperDir" && key != "MergeDir")
            return;
        std::pmr::vector<std::string_view> list(arena_.resource());
        list.reserve(items.size());
        for (const std::string_view item : items)
            list.push_back(arena_.keep(item));
        section_[key] = std::move(list);
    }
    void endSection() override { config_[name_] = std::move(section_); }

private:
    SelectionConfig &config_;
    quelt::CallArena &arena_;
    std::string_view name_;  // a text of the raw table, in the arena
    SelectedLists section_;
};

template <typename Table>
void selectedLayersInto(const std::string &path, Table &mappings, quelt::CallArena &arena)
{
    SelectionConfig config(arena.resource());
    SelectionSink sink(config, arena);
    if (!quelt::readExpandedConfig(path, SystemStage::System, sink, arena))
        return;
    std::string mode;  // not used by the merged table
    selectOverlayLayers(config, mode,
                        [&mappings](std::string_view dir, std::string_view mergeDir,
                                    std::string_view) { quelt::assign(mappings, dir, mergeDir); });
}

} // namespace

namespace quelt {

OverlayLayers overlayLayers(const OverlayConfig &config, std::string &mode)
{
    OverlayLayers layers;
    selectOverlayLayers(config, mode,
                        [&layers](const std::string &dir, const std::string &mergeDir,
                                  const std::string &section) {
                            layers.insert_or_assign(dir, OverlayLayer{mergeDir, section});
                        });
    return layers;
}

OverlayLayers readOverlayLayers()
{
    OverlayConfig config;
    if (!parseConfig(kOverlayConfigPath, SystemStage::System, config))
        return {};
    std::string mode;
    return overlayLayers(config, mode);
}

void overlayMappingsInto(const std::string &path, ViewMap &mappings, CallArena &arena)
{
    selectedLayersInto(path, mappings, arena);
}

void overlayMappingsInto(const std::string &path, PathMap &mappings, CallArena &arena)
{
    selectedLayersInto(path, mappings, arena);
}

void overlayHalfInto(ViewMap &mappings, CallArena &arena)
{
    overlayMappingsInto(kOverlayConfigPath, mappings, arena);
}

} // namespace quelt

PathMap getOverlayMountMappings(const OverlayConfig &config, std::string &mode)
{
    return withoutSections(quelt::overlayLayers(config, mode));
}
