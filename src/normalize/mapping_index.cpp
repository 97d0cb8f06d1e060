#include "normalize/mapping_index.h"

#include <algorithm>

namespace quelt {

MappingIndex::MappingIndex(const ViewPairs &mappings, CallArena &arena)
    : byFromPrefix_(mappings.size(), arena.resource()), hasLength_(arena.resource())
{
    for (const ViewMapping &mapping : mappings) {
        // Of two equal from-prefixes, the first in the list is the one
        // that would be applied.
        byFromPrefix_.try_emplace(mapping.first, &mapping);
        if (hasLength_.size() <= mapping.first.size())
            hasLength_.resize(mapping.first.size() + 1, false);
        hasLength_[mapping.first.size()] = true;
    }
}

// A from-prefix matches the path when the path is the from-prefix, begins
// with it followed by '/', or begins with it and it ends with '/' itself.
// So the only prefixes of the path that can be matching from-prefixes are
// the whole path and those that end just before or just after a '/'. With
// the list longest first and each from-prefix once, the first mapping that
// matches is the one whose from-prefix is the longest of these.
const ViewMapping *MappingIndex::firstMatch(std::string_view path) const
{
    if (hasLength_.empty())
        return nullptr;
    size_t length = std::min(path.size(), hasLength_.size() - 1);
    while (true) {
        const bool candidate = length == path.size() || path[length] == '/' ||
                               (length > 0 && path[length - 1] == '/');
        if (candidate && hasLength_[length]) {
            const auto found = byFromPrefix_.find(path.substr(0, length));
            if (found != byFromPrefix_.end())
                return found->second;
        }
        if (length == 0)
            return nullptr;
        --length;
    }
}

} // namespace quelt
