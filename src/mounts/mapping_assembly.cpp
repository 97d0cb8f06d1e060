#include "mounts/mapping_assembly.h"

#include "mounts/mapping_origins.h"

PathMap mergeMappingHalves(const PathMap &mounts, const PathMap &overlays)
{
    quelt::OverlayLayers layers(overlays.size());
    for (const auto &[dir, mergeDir] : overlays)
        layers.emplace(dir, quelt::OverlayLayer{mergeDir, {}});
    return quelt::withoutOrigins(quelt::mergeWithOrigins(mounts, layers));
}

// Built on the table with origins, so that what explains a mapping and
// what applies it are one table.
PathMap mergeMountMappings()
{
    return quelt::withoutOrigins(quelt::liveMappingsWithOrigins());
}

std::string checkBindMountPoint1(const std::string &path)
{
    std::string result = path;
    const PathMap merged = mergeMountMappings();
    for (const auto &[from, to] : merged) {
        if (result.compare(0, from.size(), from) == 0) {
            result.replace(0, from.size(), to);
            break;
        }
    }
    return result;
}
