#include "normalize/mapping_trace.h"

#include <sys/sysmacros.h>

#include <algorithm>

#include <algorithm>

#include "base/path_prefix.h"
#include "base/path_text.h"
#include "mounts/mapping_order.h"
#include "normalize/batch_engine.h"
#include "normalize/engine.h"
#include "normalize/mapping_pipeline.h"
#include "overlay/overlay_mappings.h"

namespace quelt {

namespace {

ExplainedMapping explained(const Mapping &mapping)
{
    ExplainedMapping entry;
    entry.from = std::string(mapping.from);
    entry.to = std::string(mapping.to);
    entry.overlay = mapping.origin.overlay;
    entry.section = std::string(mapping.origin.section);
    entry.kept = mapping.origin.kept;
    if (!entry.overlay && !entry.kept) {
        const dev_t device = static_cast<dev_t>(mapping.origin.device);
        entry.device = std::to_string(major(device)) + ":" + std::to_string(minor(device));
        entry.root = std::string(mapping.origin.root);
    }
    return entry;
}

std::vector<ExplainedMapping> explainedList(MappingList &list)
{
    orderTiesByBytes(list);
    std::vector<ExplainedMapping> mappings;
    mappings.reserve(list.size());
    for (const Mapping &mapping : list)
        mappings.push_back(explained(mapping));
    return mappings;
}

} // namespace

std::vector<ExplainedMapping> explainedMappings()
{
    CallArena arena;
    MappingList list = liveMappings(arena);
    return explainedList(list);
}

std::vector<ExplainedMapping> explainedMappingsFrom(const std::string &mountTable,
                                                    const std::string &config)
{
    CallArena arena;
    MappingList list = mappingsFrom({mountTable, config, {}}, arena);
    return explainedList(list);
}

std::optional<std::vector<std::string>> normalizedFrom(const std::vector<std::string> &paths,
                                                       const std::string &mountTable,
                                                       const std::string &config,
                                                       const std::string &root)
{
    const TableFiles files{mountTable, config, root};
    return normalizedBatch(paths, &files);
}

PathTrace tracePath(const std::vector<ExplainedMapping> &mappings, const std::string &path,
                    const std::string &aliasRoot)
{
    PathTrace trace;
    if (bypassesMappings(path)) {
        trace.bypassed = true;
        trace.underSysroot = trace.mapped = trace.result = path;
        return trace;
    }
    CallArena arena;
    MappingList list(arena.resource());
    list.reserve(mappings.size());
    for (const ExplainedMapping &mapping : mappings)
        list.push_back(Mapping{mapping.from, mapping.to, {}});
    const EngineTrace steps = traceRewrite(MappingIndex(list), path, aliasRoot);
    trace.underSysroot = steps.underSysroot;
    if (steps.mapping != nullptr)
        trace.mapping = static_cast<size_t>(steps.mapping - list.data());
    trace.mapped = steps.mapped;
    trace.result = steps.result;
    return trace;
}

std::vector<CoveringMount> coveringMounts(const std::string &path, const std::string &mountTable,
                                          const std::string &config)
{
    std::vector<CoveringMount> mounts;
    if (bypassesMappings(path))
        return mounts;
    CallArena arena;
    const TableFiles files{mountTable, config, {}};
    const std::string start = lookedUpAs(path);
    for (const CoveredPlace &covered :
         liveCoveredPlaces(start, arena, mountTable.empty() ? nullptr : &files)) {
        if (beginsAtSeparator(covered.place, "/sysroot"))
            continue;
        const bool seen = std::any_of(mounts.begin(), mounts.end(), [&](const CoveringMount &m) {
            return m.point == covered.coveredAt;
        });
        if (seen)
            continue;
        const dev_t device = static_cast<dev_t>(covered.device);
        mounts.push_back({covered.place, covered.coveredAt, covered.type,
                          std::to_string(major(device)) + ":" + std::to_string(minor(device))});
    }
    return mounts;
}

const char *overlayConfigPath()
{
    return kOverlayConfigPath;
}

std::string configuredDir(const std::string &dir)
{
    return std::string(withoutTrailingSlashes(dir));
}

ConfigListing listOverlayConfig(const std::string &path)
{
    return listConfig(path, SystemStage::System);
}

} // namespace quelt
