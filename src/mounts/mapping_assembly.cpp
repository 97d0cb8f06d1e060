#include "mounts/mapping_assembly.h"

#include "mounts/mount_table.h"
#include "overlay/overlay_mappings.h"

PathMap mergeMappingHalves(const PathMap &mounts, const PathMap &overlays)
{
    const PathMap rewritten = replaceTarget(mounts);
    PathMap merged(rewritten.size() + overlays.size());
    // A mount shows its source at its mount point: source -> mount point.
    for (const auto &[target, source] : rewritten)
        merged.insert_or_assign(source, target);
    // Overlay layers are already directory -> shown directory, and win.
    for (const auto &[layer, mergedDir] : overlays)
        merged.insert_or_assign(layer, mergedDir);
    return merged;
}

PathMap mergeMountMappings()
{
    // The mount table is read before the configuration file.
    const PathMap mounts = processMountInfo();
    const PathMap overlays = readOverlayMountMappings();
    return mergeMappingHalves(mounts, overlays);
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
