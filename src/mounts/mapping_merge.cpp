#include "mounts/mapping_merge.h"

#include <algorithm>

#include "base/path_prefix.h"

namespace quelt {

namespace {

// A mount point below a from-prefix shows the content of its own mount,
// not what the from-prefix maps: the engine, taking the longest
// from-prefix, must find it first and leave what lies below it as it is.
void keepOwnPoints(TargetMap &merged, const std::pmr::vector<std::string_view> &ownPoints,
                   CallArena &arena)
{
    std::size_t longest = 0;
    for (const auto &entry : merged)
        longest = std::max(longest, entry.first.size());
    std::pmr::vector<std::string_view> kept(arena.resource());
    for (const std::string_view point : ownPoints) {
        if (point.size() < 2 || merged.count(point) != 0)
            continue;
        const auto mapped = [&merged](std::string_view dir) {
            return merged.count(dir.empty() ? std::string_view("/") : dir) != 0;
        };
        if (findPrefixes(point.substr(0, point.rfind('/')), longest, PrefixEnd::Separator, mapped))
            kept.push_back(point);
    }
    MappingOrigin origin;
    origin.kept = true;
    for (const std::string_view point : kept)
        merged.emplace(point, MappingTarget{point, origin});
}

} // namespace

TargetMap mergedTable(const MountMappings &mounts, const TargetMap &layers, CallArena &arena)
{
    TargetMap merged(mounts.shown.size() + layers.size(), arena.resource());
    for (const auto &[place, target] : mounts.shown)
        merged.emplace(place, target);
    // Overlay layers are already directory -> shown directory, and win.
    for (const auto &[dir, layer] : layers)
        merged.insert_or_assign(dir, layer);
    keepOwnPoints(merged, mounts.ownPoints, arena);
    return merged;
}

} // namespace quelt
