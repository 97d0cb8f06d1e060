#include "mounts/mapping_merge.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "base/path_prefix.h"
#include "mounts/mount_mappings.h"
#include "mounts/shown_path.h"

namespace quelt {

namespace {

using Entry = std::pair<std::string_view, MappingTarget>;

// Places are named without a trailing slash ("/" alone ends in one): a
// text with one is no from-prefix of its own.
bool isUnnamedPlace(std::string_view place)
{
    return place.empty() || (place.size() > 1 && place.back() == '/');
}

// A from-prefix and the place it is taken to.
struct Rewrite {
    std::string_view from;
    std::string_view to;
};

std::optional<MappingTarget> entryAt(const MountView &view, const TargetMap &layers,
                                     std::string_view place, CallArena &arena)
{
    const auto layer = layers.find(place);
    if (layer != layers.end())
        return layer->second;
    const VisibleMount *mount = view.mountAt(place);
    if (mount == nullptr)
        return std::nullopt;
    return mountEntryAt(view, *mount, place, arena);
}

// Whether the entry (from, to) of a shorter from-prefix that begins place
// takes place to `to`; with no such entry, place stays as it is.
bool answersAlike(const std::optional<Rewrite> &shorter, std::string_view place,
                  std::string_view to, CallArena &arena)
{
    if (!shorter)
        return to == place;
    const std::string_view from = shorter->from;
    if (from.back() == '/' && from.size() > 1)
        return false;  // such a rewrite keeps separators of its own
    const std::string_view rest = from == "/" ? place : place.substr(from.size());
    return pathBelow(shorter->to, rest, arena) == to;
}

bool shorterFirst(const Entry &a, const Entry &b)
{
    return a.first.size() != b.first.size() ? a.first.size() < b.first.size()
                                            : a.first < b.first;
}

// The longest entry of table whose from-prefix begins place, shorter than it.
std::optional<Rewrite> longestAbove(const TargetMap &table, std::string_view place)
{
    std::optional<Rewrite> found;
    if (place.size() < 2)
        return found;
    findPrefixes(place, place.size() - 1, PrefixEnd::SeparatorOrTrailing,
                 [&](std::string_view prefix) {
                     const auto entry = table.find(prefix);
                     if (entry == table.end())
                         return false;
                     found = Rewrite{entry->first, entry->second.to};
                     return true;
                 });
    return found;
}

} // namespace

TargetMap mergedTable(const MountView &view, const TargetMap &layers, CallArena &arena)
{
    TargetMap candidates(arena.resource());
    candidates.reserve(view.mounts().size() * 2 + layers.size());
    const auto consider = [&](std::string_view place) {
        if (isUnnamedPlace(place) || candidates.count(place) != 0)
            return;
        const std::optional<MappingTarget> entry = entryAt(view, layers, place, arena);
        if (entry)
            candidates.emplace(place, *entry);
    };
    forEachEntryPlace(view, arena, consider);
    for (const auto &layer : layers)
        consider(layer.first);

    std::pmr::vector<Entry> ordered(candidates.begin(), candidates.end(), arena.resource());
    std::sort(ordered.begin(), ordered.end(), shorterFirst);
    TargetMap merged(ordered.size(), arena.resource());
    for (const Entry &entry : ordered) {
        if (!answersAlike(longestAbove(merged, entry.first), entry.first, entry.second.to, arena))
            merged.emplace(entry);
    }
    return merged;
}

std::optional<Mapping> mappingFor(const MountView &view, const TargetMap &layers,
                                  std::string_view path, CallArena &arena, PlaceEntries *known)
{
    // The mount that shows what lies at path gives an entry at its point
    // (mapped, or kept as it is), so no shorter place decides the answer.
    // Without one (or where its point is no name of a place of its own),
    // shorter places may.
    const VisibleMount *shownBy = view.mountAt(path);
    const bool decides = shownBy != nullptr && !isUnnamedPlace(shownBy->point);
    const std::size_t shortest = decides ? shownBy->point.size() : 0;
    std::optional<Mapping> found;
    findPrefixes(path, path.size(), PrefixEnd::SeparatorOrTrailing, [&](std::string_view place) {
        if (place.size() < shortest)
            return true;
        if (isUnnamedPlace(place))
            return false;
        const auto entryHere = [&]() -> std::optional<MappingTarget> {
            const auto layer = layers.find(place);
            if (layer != layers.end())
                return layer->second;
            const VisibleMount *at = shownBy != nullptr && place.size() >= shownBy->point.size()
                                         ? shownBy
                                         : view.mountAt(place);
            if (at == nullptr)
                return std::nullopt;
            return mountEntryAt(view, *at, place, arena);
        };
        std::optional<MappingTarget> entry;
        // The path itself is seldom asked again: only the places above it
        // are kept.
        if (known == nullptr || place.size() == path.size()) {
            entry = entryHere();
        } else {
            const auto remembered = known->find(place);
            if (remembered != known->end()) {
                entry = remembered->second;
            } else {
                // Kept for later paths: no view into this one's text.
                const std::string_view kept = arena.copy(place);
                entry = entryHere();
                if (entry && entry->to == place)
                    entry->to = kept;
                known->emplace(kept, entry);
            }
        }
        if (entry)
            found = Mapping{place, entry->to, entry->origin};
        return entry.has_value();
    });
    return found;
}

} // namespace quelt
