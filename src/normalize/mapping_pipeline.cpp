#include "normalize/mapping_pipeline.h"

#include "mounts/mapping_merge.h"
#include "mounts/mapping_order.h"
#include "mounts/mount_info.h"
#include "mounts/mount_mappings.h"
#include "mounts/mount_view.h"
#include "normalize/prefix_rewrite.h"
#include "normalize/var_aliases.h"
#include "overlay/overlay_mappings.h"

namespace quelt {

namespace {

// What the assembly takes of the arena, about: for the overlay half and
// the list, whatever the table (base), and for each mount of the table its
// record, its places and their texts, and its share of the tables.
constexpr ArenaNeed kAssemblyNeed{64 * 1024, 1024};

// Where the mount table shows the merged directories whose top-level name
// is a link to the /var alias: an overlay mounted at /opt/tools on such a
// system has the mount point /var/opt/tools.
ViewMap mergedDirsBelowVar(const TargetMap &layers, const TableFiles *files, CallArena &arena)
{
    ViewMap moved(arena.resource());
    VarAliases aliases(files != nullptr ? files->root : std::string());
    for (const auto &layer : layers) {
        const std::string_view merged = layer.second.to;
        if (moved.count(merged) != 0)
            continue;
        const std::optional<std::string> underVar = aliases.underVar(merged);
        if (underVar)
            moved.emplace(merged, arena.copy(*underVar));
    }
    return moved;
}

// The mounts of the live table (or, with files, of the table they name)
// and the places of the configured overlay layers that they show; the
// mount table is read before the configuration file.
struct LiveView {
    MountView mounts;
    TargetMap layers;
};

std::optional<LiveView> liveView(CallArena &arena, const TableFiles *files = nullptr)
{
    const std::optional<MountRecords> records =
        files != nullptr ? mountInfoRecordsAt(files->mountTable.c_str(), arena, kAssemblyNeed)
                         : liveMountRecords(arena, kAssemblyNeed);
    if (!records)
        return std::nullopt;
    MountView mounts(*records, arena);
    const std::string config = files != nullptr ? files->config : std::string(kOverlayConfigPath);
    const TargetMap configured = overlayHalf(config, arena);
    const ViewMap mountedAt = mergedDirsBelowVar(configured, files, arena);
    TargetMap layers = layerPlaces(mounts, configured, arena, &mountedAt);
    return LiveView{std::move(mounts), std::move(layers)};
}

// The ordered table of a view, or of the configured layers alone where the
// mount table could not be read: nothing then shows which layers are
// mounted, and they are taken as listed.
MappingList orderedTable(std::optional<LiveView> live, const std::string &config, CallArena &arena)
{
    return orderedMappings(live ? mergedTable(live->mounts, live->layers, arena)
                                : overlayHalf(config, arena),
                           arena);
}

} // namespace

TargetMap liveMergedTable(CallArena &arena)
{
    const std::optional<LiveView> live = liveView(arena);
    if (live)
        return mergedTable(live->mounts, live->layers, arena);
    return overlayHalf(kOverlayConfigPath, arena);
}

MappingList liveMappings(CallArena &arena)
{
    return orderedTable(liveView(arena), kOverlayConfigPath, arena);
}

MappingList mappingsFrom(const TableFiles &files, CallArena &arena)
{
    return orderedTable(liveView(arena, &files), files.config, arena);
}

std::optional<MappingLookup> MappingLookup::read(CallArena &arena, const TableFiles *files)
{
    std::optional<LiveView> live = liveView(arena, files);
    if (!live)
        return std::nullopt;
    return MappingLookup(std::move(live->mounts), std::move(live->layers), arena);
}

MappingLookup::MappingLookup(MountView mounts, TargetMap layers, CallArena &arena)
    : mounts_(std::move(mounts)), layers_(std::move(layers)), arena_(&arena),
      known_(std::make_unique<PlaceEntries>(arena.resource()))
{
}

std::optional<Mapping> MappingLookup::mappingFor(std::string_view path) const
{
    return quelt::mappingFor(mounts_, layers_, path, *arena_, known_.get());
}

std::vector<CoveredPlace> liveCoveredPlaces(std::string_view path, CallArena &arena,
                                            const TableFiles *files)
{
    std::vector<CoveredPlace> covered;
    const std::optional<LiveView> live = liveView(arena, files);
    const VisibleMount *mount = live ? live->mounts.mountAt(path) : nullptr;
    if (mount == nullptr || !mount->known)
        return covered;
    forEachCoveredPlace(live->mounts, mount->device, dirAt(*mount, path, arena), arena,
                        [&](std::string_view place, const VisibleMount &by) {
                            covered.push_back({std::string(place), std::string(by.point),
                                               std::string(by.type),
                                               static_cast<unsigned long>(by.device)});
                        });
    return covered;
}

} // namespace quelt

PathMap mergeMountMappings()
{
    quelt::CallArena arena;
    return quelt::copiedOut(quelt::liveMergedTable(arena));
}

std::vector<MountMapping> sortedMappings()
{
    // Every working table of the call lives in its arena; only the list
    // is the caller's.
    quelt::CallArena arena;
    quelt::MappingList list = quelt::liveMappings(arena);
    quelt::orderTiesByBytes(list);
    return quelt::copiedOut(list);
}

std::string checkBindMountPoint1(const std::string &path)
{
    // In the list's order, not the table's: of several from-prefixes that
    // begin the path, the longest applies, whatever else is mounted. A
    // from-prefix begins a path only at a separator (/a/var is no start of
    // /a/variant), and the rest joins the to-prefix with one slash, as in
    // the engine.
    quelt::CallArena arena;
    for (const quelt::Mapping &mapping : quelt::liveMappings(arena)) {
        if (quelt::mappingMatches(mapping.from, path))
            return quelt::appliedMapping(mapping.from, mapping.to, path);
    }
    return path;
}
