#include "mounts/mapping_merge.h"

#include "mounts/replace_target.h"
#include "mounts/shown_path.h"

namespace quelt {

TargetMap mergedTable(const ViewMap &mounts, const TargetMap &layers, CallArena &arena)
{
    const ViewMap rewritten = reexpressed(mounts, arena);
    TargetMap merged(rewritten.size() + layers.size(), arena.resource());
    // A mount shows its source at its mount point: source -> mount point,
    // of several the one preferredPath takes.
    for (const auto &[target, source] : rewritten) {
        const auto [entry, added] = merged.try_emplace(source, MappingTarget{target, {}});
        if (!added && preferredPath(target, entry->second.to))
            entry->second.to = target;
    }
    // Overlay layers are already directory -> shown directory, and win.
    for (const auto &[dir, layer] : layers)
        merged.insert_or_assign(dir, layer);
    return merged;
}

PathMap mergeMappingHalves(const PathMap &mounts, const PathMap &overlays)
{
    CallArena arena;
    TargetMap layers(arena.resource());
    copyInOrder(overlays, layers, [](TargetMap &to, const PathMap::value_type &entry) {
        to.emplace(entry.first, MappingTarget{entry.second, {true, {}}});
    });
    return copiedOut(mergedTable(viewsOf(mounts, arena.resource()), layers, arena));
}

} // namespace quelt
