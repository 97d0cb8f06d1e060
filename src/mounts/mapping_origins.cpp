#include "mounts/mapping_origins.h"

#include "mounts/mapping_assembly.h"
#include "mounts/mount_table.h"

namespace quelt {

template <>
OriginTable emptyTable<OriginTable>(std::size_t buckets, CallArena &)
{
    return OriginTable(buckets);
}

} // namespace quelt

namespace {

using quelt::CallArena;
using quelt::OriginTable;
using quelt::ViewMap;

// Entries of the bind half, source -> re-expressed mount point, and of the
// overlay half, layer -> merged directory, with or without their origin.
void assignBind(OriginTable &merged, std::string_view source, std::string_view target)
{
    merged.insert_or_assign(std::string(source),
                            quelt::OriginTarget{std::string(target), quelt::MappingOrigin{}});
}

void assignBind(ViewMap &merged, std::string_view source, std::string_view target)
{
    quelt::assign(merged, source, target);
}

void assignLayer(OriginTable &merged, const std::string &dir, const quelt::OverlayLayer &layer)
{
    merged.insert_or_assign(dir, quelt::OriginTarget{layer.mergeDir, {true, layer.section}});
}

void assignLayer(ViewMap &merged, std::string_view dir, std::string_view mergeDir)
{
    quelt::assign(merged, dir, mergeDir);
}

std::string_view targetOf(const quelt::OriginTarget &target)
{
    return target.to;
}

std::string_view targetOf(std::string_view target)
{
    return target;
}

// The merge, over PathMaps or over tables in the arena.
template <typename Merged, typename Mounts, typename Layers>
Merged mergeHalves(const Mounts &mounts, const Layers &layers, CallArena &arena)
{
    // As replaceTarget builds it: an empty table for an empty one.
    Mounts rewritten = quelt::emptyTable<Mounts>(mounts.size(), arena);
    quelt::reexpressedInto(mounts, rewritten, arena);
    Merged merged = quelt::emptyTable<Merged>(rewritten.size() + layers.size(), arena);
    // A mount shows its source at its mount point: source -> mount point.
    for (const auto &[target, source] : rewritten)
        assignBind(merged, source, target);
    // Overlay layers are already directory -> shown directory, and win.
    for (const auto &[dir, layer] : layers)
        assignLayer(merged, dir, layer);
    return merged;
}

// from-prefix -> to-prefix, in the order of the table with origins.
template <typename Flat, typename Table>
Flat withoutOriginsIn(const Table &table, CallArena &arena)
{
    Flat flat = quelt::emptyTable<Flat>(table.size(), arena);
    for (const auto &[from, target] : table)
        quelt::assign(flat, from, targetOf(target));
    return flat;
}

} // namespace

namespace quelt {

OriginTable mergeWithOrigins(const PathMap &mounts, const OverlayLayers &layers)
{
    CallArena arena;
    return mergeHalves<OriginTable>(mounts, layers, arena);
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
    CallArena arena;
    return withoutOriginsIn<PathMap>(table, arena);
}

ViewMap liveMergedTable(CallArena &arena)
{
    // The mount table is read before the configuration file.
    ViewMap mounts = emptyTable<ViewMap>(0, arena);
    liveMountTableInto(mounts, arena);
    ViewMap layers = emptyTable<ViewMap>(0, arena);
    overlayHalfInto(layers, arena);
    return withoutOriginsIn<ViewMap>(mergeHalves<ViewMap>(mounts, layers, arena), arena);
}

} // namespace quelt
