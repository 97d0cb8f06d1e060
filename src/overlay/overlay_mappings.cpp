#include "overlay/overlay_mappings.h"

#include "normalize/log_sink.h"

const char *const kOverlayConfigPath = "/ostree/pkgs/system-ovl.conf";

namespace {

const char *const kFunction = "getOverlayMountMappings";

using Section = std::unordered_map<std::string, std::vector<std::string>>;

bool endsWith(const std::string &text, const std::string &suffix)
{
    return text.size() >= suffix.size() &&
           text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

// Every directory listed under key maps to the layer's merged directory;
// later entries replace earlier ones.
void mapLayers(const Section &section, const char *key, const quelt::OverlayLayer &layer,
               quelt::OverlayLayers &layers)
{
    const auto dirs = section.find(key);
    if (dirs == section.end())
        return;
    for (const std::string &dir : dirs->second)
        layers.insert_or_assign(dir, layer);
}

PathMap withoutSections(const quelt::OverlayLayers &layers)
{
    PathMap mappings(layers.size());
    for (const auto &[dir, layer] : layers)
        mappings.emplace(dir, layer.mergeDir);
    return mappings;
}

} // namespace

namespace quelt {

OverlayLayers overlayLayers(const OverlayConfig &config, std::string &mode)
{
    OverlayLayers layers;
    const auto general = config.find("General");
    if (general == config.end()) {
        QUELT_LOG(kLogError, kFunction, "The General section was not found");
        return layers;
    }
    const auto modeItems = general->second.find("Mode");
    if (modeItems == general->second.end() || modeItems->second.empty()) {
        QUELT_LOG(kLogError, kFunction,
                  "The Mode configuration was not found or the Mode value is empty");
        return layers;
    }
    mode = modeItems->second.front();
    const std::string suffix = mode == "normal" ? "-N" : "-M";

    for (const auto &section : config) {
        if (!endsWith(section.first, suffix))
            continue;
        const auto mergeDir = section.second.find("MergeDir");
        if (mergeDir == section.second.end() || mergeDir->second.empty()) {
            QUELT_LOG(kLogWarning, kFunction,
                      "in section %s MergeDir was not found or its value is empty",
                      section.first.c_str());
            continue;
        }
        const OverlayLayer layer{mergeDir->second.front(), section.first};
        mapLayers(section.second, "LowerDir", layer, layers);
        mapLayers(section.second, "UpperDir", layer, layers);
    }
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

} // namespace quelt

PathMap getOverlayMountMappings(const OverlayConfig &config, std::string &mode)
{
    return withoutSections(quelt::overlayLayers(config, mode));
}

PathMap readOverlayMountMappings()
{
    return withoutSections(quelt::readOverlayLayers());
}
