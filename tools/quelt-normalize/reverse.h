// Where a path of the running system is stored: the other way round
// through the mapping list.
#ifndef QUELT_TOOLS_REVERSE_H
#define QUELT_TOOLS_REVERSE_H

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "mapping_list.h"
#include "path_checks.h"

namespace quelt_tool {

struct Place {
    std::string stored;             // the path there
    std::optional<size_t> mapping;  // of the list; none: stored under its own name
    bool exists = false;
    bool holds = false;  // the place whose content the system shows
};

struct Reversal {
    std::string path;
    const Refusal *refused = nullptr;
    std::vector<Place> places;  // in the order the system looks
};

// Every place whose mapping gives path: the engine, applied to it, comes
// to path by that mapping. Ordered: the deepest mount point first; of one
// overlay, its upper layer, then its lower ones in the order listed; of
// places of one mount's content, the shortest first. When path exists,
// the first place that has it holds it.
Reversal reverse(const MappingList &list, const std::string &path);

// The word for a place's layer: "upper", "lower 2", "bind", "kept" (below
// a mount point kept as it is), or "stored" for a path stored under its own
// name.
std::string placeRole(const MappingList &list, const Place &place);

} // namespace quelt_tool

#endif
