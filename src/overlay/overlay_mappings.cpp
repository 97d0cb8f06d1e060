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

// Every directory listed under key maps to mergeDir; later entries replace
// earlier ones.
void mapLayers(const Section &section, const char *key, const std::string &mergeDir,
               PathMap &mappings)
{
    const auto layers = section.find(key);
    if (layers == section.end())
        return;
    for (const std::string &dir : layers->second)
        mappings[dir] = mergeDir;
}

} // namespace

PathMap getOverlayMountMappings(const OverlayConfig &config, std::string &mode)
{
    PathMap mappings;
    const auto general = config.find("General");
    if (general == config.end()) {
        QUELT_LOG(quelt::kLogError, kFunction, "The General section was not found");
        return mappings;
    }
    const auto modeItems = general->second.find("Mode");
    if (modeItems == general->second.end() || modeItems->second.empty()) {
        QUELT_LOG(quelt::kLogError, kFunction,
                  "The Mode configuration was not found or the Mode value is empty");
        return mappings;
    }
    mode = modeItems->second.front();
    const std::string suffix = mode == "normal" ? "-N" : "-M";

    for (const auto &section : config) {
        if (!endsWith(section.first, suffix))
            continue;
        const auto mergeDir = section.second.find("MergeDir");
        if (mergeDir == section.second.end() || mergeDir->second.empty()) {
            QUELT_LOG(quelt::kLogWarning, kFunction,
                      "in section %s MergeDir was not found or its value is empty",
                      section.first.c_str());
            continue;
        }
        mapLayers(section.second, "LowerDir", mergeDir->second.front(), mappings);
        mapLayers(section.second, "UpperDir", mergeDir->second.front(), mappings);
    }
    return mappings;
}

PathMap readOverlayMountMappings()
{
    OverlayConfig config;
    if (!parseConfig(kOverlayConfigPath, SystemStage::System, config))
        return {};
    std::string mode;
    return getOverlayMountMappings(config, mode);
}
