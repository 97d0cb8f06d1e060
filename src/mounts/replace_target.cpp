#include "mounts/mapping_assembly.h"

#include <algorithm>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "mounts/separator_prefix.h"

namespace {

using quelt::CallArena;

// One mount, as views: the source directory and the mount point that shows
// it.
struct MountView {
    std::string_view source;
    std::string_view target;
};

// source -> mount point
using SourceIndex = std::pmr::unordered_map<std::string_view, std::string_view>;

template <typename Table>
std::pmr::vector<MountView> longestSourceFirst(const Table &mounts, CallArena &arena)
{
    std::pmr::vector<MountView> list(arena.resource());
    list.reserve(mounts.size());
    for (const auto &[target, source] : mounts)
        list.push_back({source, target});
    std::sort(list.begin(), list.end(), [](const MountView &a, const MountView &b) {
        return a.source.size() > b.source.size();
    });
    return list;
}

// The mount point re-expressed through the mount whose source holds it
// (the mount point is that source or lies below it: a source /a/var holds
// /a/var/log but not /a/variant), the innermost such source when several
// do; the mount never rewrites itself. Unchanged when no other source holds
// it. One lookup per separator of the mount point, so the cost does not
// grow with the number of mounts.
std::string_view reexpress(const MountView &mount, const SourceIndex &index,
                           size_t longestSource, CallArena &arena)
{
    SourceIndex::const_iterator through = index.end();
    quelt::findSeparatorPrefix(mount.target, longestSource, [&](std::string_view dir) {
        through = index.find(dir);
        if (through != index.end() && through->first == mount.source)
            through = index.end();
        return through != index.end();
    });
    if (through == index.end())
        return mount.target;
    return arena.keep(through->second, mount.target.substr(through->first.size()));
}

template <typename Table>
void reexpressInto(const Table &mounts, Table &rewritten, CallArena &arena)
{
    if (mounts.empty())
        return;
    const std::pmr::vector<MountView> list = longestSourceFirst(mounts, arena);
    SourceIndex index(list.size(), arena.resource());
    for (const MountView &mount : list)
        index[mount.source] = mount.target;
    // The list is longest source first.
    const size_t longestSource = list.front().source.size();
    for (const MountView &mount : list)
        quelt::assign(rewritten, reexpress(mount, index, longestSource, arena), mount.source);
}

} // namespace

namespace quelt {

void reexpressedInto(const ViewMap &mounts, ViewMap &rewritten, CallArena &arena)
{
    reexpressInto(mounts, rewritten, arena);
}

void reexpressedInto(const PathMap &mounts, PathMap &rewritten, CallArena &arena)
{
    reexpressInto(mounts, rewritten, arena);
}

} // namespace quelt

PathMap replaceTarget(const PathMap &mounts)
{
    if (mounts.empty())
        return {};
    quelt::CallArena arena;
    PathMap rewritten(mounts.size());
    quelt::reexpressedInto(mounts, rewritten, arena);
    return rewritten;
}
