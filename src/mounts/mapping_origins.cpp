#include "mounts/mapping_origins.h"

#include "mounts/mapping_assembly.h"
#include "mounts/mount_table.h"

namespace quelt {

OriginTable mergeWithOrigins(const PathMap &mounts, const OverlayLayers &layers)
{
    const PathMap rewritten = replaceTarget(mounts);
    OriginTable merged(rewritten.size() + layers.size());
    // A mount shows its source at its mount point: source -> mount point.
    for (const auto &[target, source] : rewritten)
        merged.insert_or_assign(source, OriginTarget{target, MappingOrigin{}});
    // Overlay layers are already directory -> shown directory, and win.
    for (const auto &[dir, layer] : layers)
        merged.insert_or_assign(dir, OriginTarget{layer.mergeDir, {true, layer.section}});
    return merged;
}

OriginTable liveMappingsWithOrigins()
{
    // The mount table is read before the configuration file.
    const PathMap mounts = processMountInfo();
    const OverlayLayers layers = readOverlayLayers();
    return mergeWithOrigins(mounts, layers);
}

PathMap withoutOrigins(const OriginTable &table)
{
    PathMap merged(table.size());
    for (const auto &[from, target] : table)
        merged.emplace(from, target.to);
    return merged;
}

} // namespace quelt
