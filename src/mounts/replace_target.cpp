#include "mounts/replace_target.h"

#include <algorithm>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "base/path_prefix.h"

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

std::pmr::vector<MountView> longestSourceFirst(const quelt::ViewMap &mounts, CallArena &arena)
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
    const auto holds = [&](std::string_view dir) {
        through = index.find(dir);
        if (through != index.end() && through->first == mount.source)
            through = index.end();
        return through != index.end();
    };
    quelt::findPrefixes(mount.target, longestSource, quelt::PrefixEnd::Separator, holds);
    if (through == index.end())
        return mount.target;
    return arena.copy(through->second, mount.target.substr(through->first.size()));
}

} // namespace

namespace quelt {

ViewMap reexpressed(const ViewMap &mounts, CallArena &arena)
{
    if (mounts.empty())
        return ViewMap(arena.resource());
    ViewMap rewritten(mounts.size(), arena.resource());
    const std::pmr::vector<MountView> list = longestSourceFirst(mounts, arena);
    SourceIndex index(list.size(), arena.resource());
    for (const MountView &mount : list)
        index[mount.source] = mount.target;
    // The list is longest source first.
    const size_t longestSource = list.front().source.size();
    for (const MountView &mount : list)
        rewritten.insert_or_assign(reexpress(mount, index, longestSource, arena), mount.source);
    return rewritten;
}

} // namespace quelt

PathMap replaceTarget(const PathMap &mounts)
{
    quelt::CallArena arena;
    return quelt::copiedOut(quelt::reexpressed(quelt::viewsOf(mounts, arena.resource()), arena));
}
