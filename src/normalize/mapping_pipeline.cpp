#include "normalize/mapping_pipeline.h"

#include "mounts/mapping_merge.h"
#include "mounts/mapping_order.h"
#include "mounts/mount_info.h"
#include "normalize/prefix_rewrite.h"
#include "overlay/overlay_mappings.h"

namespace quelt {

namespace {

// What the assembly takes of the arena, about: for the overlay half and
// the list, whatever the table (base), and for each mount of the table its
// record, its places and their texts, and its share of the tables.
constexpr ArenaNeed kAssemblyNeed{64 * 1024, 1024};

// The mappings of the live table (or, with files, of the table they
// name), in an arena sized for the whole assembly, so that it takes one
// block.
std::optional<MountMappings> sizedMountMappings(CallArena &arena, const TableFiles *files = nullptr)
{
    const std::optional<MountRecords> records =
        files != nullptr ? mountInfoRecordsAt(files->mountTable.c_str(), arena, kAssemblyNeed)
                         : liveMountRecords(arena, kAssemblyNeed);
    if (!records)
        return std::nullopt;
    return mountMappingsOf(*records, arena);
}

TargetMap mergedWithLayers(const MountMappings &mounts, CallArena &arena,
                           const TableFiles *files = nullptr)
{
    const TargetMap layers =
        overlayHalf(files != nullptr ? files->config : std::string(kOverlayConfigPath), arena);
    return mergedTable(mounts, layers, arena);
}

} // namespace

TargetMap liveMergedTable(CallArena &arena)
{
    // The mount table is read before the configuration file.
    const std::optional<MountMappings> mounts = sizedMountMappings(arena);
    return mergedWithLayers(mounts ? *mounts : MountMappings(arena), arena);
}

MappingList liveMappings(CallArena &arena)
{
    return orderedMappings(liveMergedTable(arena), arena);
}

std::optional<MappingList> mappingsToNormalize(CallArena &arena)
{
    const std::optional<MountMappings> mounts = sizedMountMappings(arena);
    if (!mounts)
        return std::nullopt;
    return orderedMappings(mergedWithLayers(*mounts, arena), arena);
}

std::optional<MappingList> mappingsToNormalizeFrom(const TableFiles &files, CallArena &arena)
{
    const std::optional<MountMappings> mounts = sizedMountMappings(arena, &files);
    if (!mounts)
        return std::nullopt;
    return orderedMappings(mergedWithLayers(*mounts, arena, &files), arena);
}

MappingList mappingsFrom(const TableFiles &files, CallArena &arena)
{
    // The mount table is read before the configuration file.
    const std::optional<MountMappings> mounts = sizedMountMappings(arena, &files);
    return orderedMappings(
        mergedWithLayers(mounts ? *mounts : MountMappings(arena), arena, &files), arena);
}

std::optional<TargetMap> tableToNormalize(std::string_view path, CallArena &arena)
{
    const std::optional<MountRecords> records = liveMountRecords(arena, kAssemblyNeed);
    if (!records)
        return std::nullopt;
    return mergedWithLayers(mountMappingsFor(*records, path, arena), arena);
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
