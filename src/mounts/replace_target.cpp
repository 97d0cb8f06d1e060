#include "mounts/replace_target.h"

#include <algorithm>
#include <string_view>
#include <unordered_map>

#include "base/path_prefix.h"
#include "mounts/shown_path.h"

namespace {

using quelt::CallArena;

// source -> the mount point that shows it
using SourceIndex = std::pmr::unordered_map<std::string_view, std::string_view>;

// Of the mount points that show a source, the one taken for it.
SourceIndex sourceIndex(const quelt::ViewMap &mounts, CallArena &arena)
{
    SourceIndex index(mounts.size(), arena.resource());
    for (const auto &[target, source] : mounts) {
        const auto [entry, added] = index.try_emplace(source, target);
        if (!added && quelt::preferredPath(target, entry->second))
            entry->second = target;
    }
    return index;
}

// The mount point re-expressed through the mount whose source holds it
// (the mount point is that source or lies below it: a source /a/var holds
// /a/var/log but not /a/variant), the innermost such source when several
// do; the mount never rewrites itself. Unchanged when no other source holds
// it. One lookup per separator of the mount point, so the cost does not
// grow with the number of mounts.
std::string_view reexpress(std::string_view target, std::string_view source,
                           const SourceIndex &index, size_t longestSource, CallArena &arena)
{
    SourceIndex::const_iterator through = index.end();
    const auto holds = [&](std::string_view dir) {
        through = index.find(dir);
        if (through != index.end() && through->first == source)
            through = index.end();
        return through != index.end();
    };
    quelt::findPrefixes(target, longestSource, quelt::PrefixEnd::Separator, holds);
    if (through == index.end())
        return target;
    return quelt::pathBelow(through->second, target.substr(through->first.size()), arena);
}

} // namespace

namespace quelt {

ViewMap reexpressed(const ViewMap &mounts, CallArena &arena)
{
    if (mounts.empty())
        return ViewMap(arena.resource());
    ViewMap rewritten(mounts.size(), arena.resource());
    const SourceIndex index = sourceIndex(mounts, arena);
    size_t longestSource = 0;
    for (const auto &entry : index)
        longestSource = std::max(longestSource, entry.first.size());
    // Mounts that come to one mount point: the shorter source, then the
    // first byte for byte, gives it.
    for (const auto &[target, source] : mounts) {
        const std::string_view shown = reexpress(target, source, index, longestSource, arena);
        const auto [entry, added] = rewritten.try_emplace(shown, source);
        if (!added && preferredPath(source, entry->second))
            entry->second = source;
    }
    return rewritten;
}

} // namespace quelt

PathMap replaceTarget(const PathMap &mounts)
{
    quelt::CallArena arena;
    return quelt::copiedOut(quelt::reexpressed(quelt::viewsOf(mounts, arena.resource()), arena));
}
