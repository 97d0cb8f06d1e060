#include "normalize/mapping_index.h"

#include "base/path_prefix.h"
#include "normalize/prefix_rewrite.h"

namespace quelt {

MappingIndex::MappingIndex(const MappingList &mappings) : mappings_(mappings), indexed_(false) {}

MappingIndex::MappingIndex(const MappingList &mappings, CallArena &arena)
    : mappings_(mappings),
      indexed_(true),
      byFromPrefix_(mappings.size(), arena.resource()),
      hasLength_(arena.resource())
{
    for (const Mapping &mapping : mappings) {
        // Of two equal from-prefixes, the first in the list is the one
        // that would be applied.
        byFromPrefix_.try_emplace(mapping.from, &mapping);
        if (hasLength_.size() <= mapping.from.size())
            hasLength_.resize(mapping.from.size() + 1, false);
        hasLength_[mapping.from.size()] = true;
    }
}

// The only prefixes of the path that can be matching from-prefixes are
// those at a separator boundary and those that end with a '/'. With the
// list longest first and each from-prefix once, the first mapping that
// matches is the one whose from-prefix is the longest of these.
const Mapping *MappingIndex::firstMatch(std::string_view path) const
{
    if (!indexed_) {
        for (const Mapping &mapping : mappings_) {
            if (mappingMatches(mapping.from, path))
                return &mapping;
        }
        return nullptr;
    }
    if (hasLength_.empty())
        return nullptr;
    const Mapping *found = nullptr;
    const auto isFromPrefix = [&](std::string_view prefix) {
        if (!hasLength_[prefix.size()])
            return false;
        const auto entry = byFromPrefix_.find(prefix);
        found = entry == byFromPrefix_.end() ? nullptr : entry->second;
        return found != nullptr;
    };
    findPrefixes(path, hasLength_.size() - 1, PrefixEnd::SeparatorOrTrailing, isFromPrefix);
    return found;
}

std::optional<Mapping> longestMatch(const TargetMap &merged, std::string_view path)
{
    std::optional<Mapping> found;
    const auto isFromPrefix = [&](std::string_view prefix) {
        const auto entry = merged.find(prefix);
        if (entry == merged.end())
            return false;
        found = Mapping{entry->first, entry->second.to, entry->second.origin};
        return true;
    };
    findPrefixes(path, path.size(), PrefixEnd::SeparatorOrTrailing, isFromPrefix);
    return found;
}

} // namespace quelt
