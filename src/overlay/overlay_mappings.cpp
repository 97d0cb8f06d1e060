/*
 * Builds the table from each overlay layer directory to its merged directory. overlayLayers does
 * the work on a ConfigView: it takes the mode from General, picks the sections whose names end in
 * that mode's suffix and adds their lower and upper directories through mapLayers. The view comes
 * either from a file, in overlayHalf, or from a configuration handed in, through configViewOf. The
 * tables use the caller's arena, which must outlive them.
 */
#include "overlay/overlay_mappings.h"

#include <algorithm>

#include "base/log_sink.h"
#include "base/path_prefix.h"
#include "base/path_text.h"

namespace quelt {

// The extern declaration in the header gives this constant external linkage; a const pointer at
// namespace scope would otherwise be local to its source file.
const char *const kOverlayConfigPath = "/ostree/pkgs/system-ovl.conf";

namespace {

const char *const kFunction = "getOverlayMountMappings";

// Every directory listed under key maps to the section's merged directory,
// each taken without trailing slashes. A directory that another section
// listed already keeps the section whose name comes first byte for byte,
// whatever order the table holds the sections in.
void mapLayers(const ConfigSection &section, std::string_view key, const MappingTarget &target,
               TargetMap &layers)
{
    const auto dirs = section.find(key);
    if (dirs == section.end())
        return;
    for (const std::string_view dir : dirs->second) {
        const auto [entry, added] = layers.try_emplace(withoutTrailingSlashes(dir), target);
        // The strict comparison leaves the entry alone when one section lists a directory twice,
        // for example under both LowerDir and UpperDir.
        if (!added && target.origin.section < entry->second.origin.section)
            entry->second = target;
    }
}

} // namespace

ConfigView configViewOf(const OverlayConfig &config, CallArena &arena)
{
    ConfigView view(config.size(), arena.resource());
    // Keys and items are views into the strings of config, which must stay alive and unchanged
    // while the view is used. A section without any layer key still gets an empty entry, so a
    // General without Mode is logged as a missing Mode and not as a missing section.
    for (const auto &[name, keys] : config) {
        ConfigSection section(arena.resource());
        for (const auto &[key, list] : keys) {
            if (isLayerKey(key))
                section.emplace(std::string_view(key),
                                std::pmr::vector<std::string_view>(list.begin(), list.end(),
                                                                   arena.resource()));
        }
        view.emplace(name, std::move(section));
    }
    return view;
}

TargetMap overlayLayers(const ConfigView &config, std::string &mode, CallArena &arena)
{
    TargetMap layers(arena.resource());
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
    // Only the first item counts, and mode is left untouched on the two failures above. Every text
    // other than exactly "normal" selects the "-M" sections.
    mode = modeItems->second.front();
    const std::string_view suffix = mode == "normal" ? "-N" : "-M";

    // Sections in byte order of their names, so that their records come in
    // the same order whatever the table's.
    std::pmr::vector<const ConfigView::value_type *> sections(arena.resource());
    // The pointers refer to entries of config, which stays unchanged while they are in use.
    sections.reserve(config.size());
    for (const auto &entry : config)
        sections.push_back(&entry);
    std::sort(sections.begin(), sections.end(),
              [](const auto *a, const auto *b) { return a->first < b->first; });
    for (const ConfigView::value_type *entry : sections) {
        const std::string_view name = entry->first;
        const ConfigSection &section = entry->second;
        if (!endsWith(name, suffix))
            continue;
        const auto mergeDir = section.find("MergeDir");
        // Such a section has no target for its layers, so it is passed over and the others still
        // count.
        if (mergeDir == section.end() || mergeDir->second.empty()) {
            QUELT_LOG(kLogWarning, kFunction,
                      "in section %s MergeDir was not found or its value is empty",
                      std::string(name).c_str());
            continue;
        }
        // Only the first MergeDir item is used. With MergeDir "/m/" and LowerDir "/a/,/b", both
        // "/a" and "/b" map to "/m".
        const MappingTarget target{withoutTrailingSlashes(mergeDir->second.front()),
                                   MappingOrigin::layer(name)};
        mapLayers(section, "LowerDir", target, layers);
        mapLayers(section, "UpperDir", target, layers);
    }
    return layers;
}

TargetMap overlayHalf(const std::string &path, CallArena &arena)
{
    ConfigView config(arena.resource());
    // A failed reading may have left complete sections in config; they are dropped, so a file is
    // used whole or not at all.
    if (!readConfigView(path, SystemStage::System, ConfigKeys::Layers, config, arena))
        return TargetMap(arena.resource());
    std::string mode;  // not used by the merged table
    return overlayLayers(config, mode, arena);
}

} // namespace quelt

PathMap getOverlayMountMappings(const OverlayConfig &config, std::string &mode)
{
    quelt::CallArena arena;
    // The result is copied out before the arena ends with this call.
    return quelt::copiedOut(quelt::overlayLayers(quelt::configViewOf(config, arena), mode, arena));
}
