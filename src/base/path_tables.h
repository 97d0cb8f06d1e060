// The tables of path texts that the mapping assembly passes from step to
// step, and the forms in which the operations hand them out.
//
// The steps build their tables in the call's arena, as views of texts that
// live there. No step decides anything by the order of a table: every
// choice between entries follows a fixed rule of the step that makes it,
// so a table handed out may iterate in any order.
#ifndef QUELT_BASE_PATH_TABLES_H
#define QUELT_BASE_PATH_TABLES_H

#include <memory_resource>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

// A table from one path text to another, handed out by an operation; what
// key and value mean depends on the operation.
using PathMap = std::unordered_map<std::string, std::string>;

// One prefix rewrite: first the from-prefix, then the to-prefix.
using MountMapping = std::pair<std::string, std::string>;

namespace quelt {

// A PathMap in a call's arena.
using ViewMap = std::pmr::unordered_map<std::string_view, std::string_view>;

// Where an entry of the merged table comes from.
struct MappingOrigin {
    bool overlay = false;      // false: a mount of the mount table
    std::string_view section;  // for an overlay layer: the section listing it
    // For a mount: the file system (its device number) and the directory
    // of it that the mount shows, as the mount table gives them.
    unsigned long device = 0;
    std::string_view root;
    // For a mount: the from-prefix is where a mount shows its own content,
    // kept as it is although a shorter from-prefix begins it.
    bool kept = false;

    static MappingOrigin layer(std::string_view section)
    {
        MappingOrigin origin;
        origin.overlay = true;
        origin.section = section;
        return origin;
    }
    static MappingOrigin mount(unsigned long device, std::string_view root)
    {
        MappingOrigin origin;
        origin.device = device;
        origin.root = root;
        return origin;
    }
};

// Where content is shown, and why.
struct MappingTarget {
    std::string_view to;
    MappingOrigin origin;
};

// directory where content lies -> where it is shown, with the origin
using TargetMap = std::pmr::unordered_map<std::string_view, MappingTarget>;

// One entry of the ordered mapping list.
struct Mapping {
    std::string_view from;
    std::string_view to;
    MappingOrigin origin;
};

// The merged table as a list, longest from-prefix first.
using MappingList = std::pmr::vector<Mapping>;

// A PathMap as an arena table of views of its texts.
ViewMap viewsOf(const PathMap &table, std::pmr::memory_resource *resource);

// An arena table as a PathMap; a TargetMap without origins.
PathMap copiedOut(const ViewMap &table);
PathMap copiedOut(const TargetMap &table);

} // namespace quelt

#endif
