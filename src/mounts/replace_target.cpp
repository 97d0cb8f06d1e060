#include "mounts/mapping_assembly.h"

#include <algorithm>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace {

// One mount, as views into the caller's table: the source directory and the
// mount point that shows it.
struct MountView {
    std::string_view source;
    std::string_view target;
};

// source -> mount point
using SourceIndex = std::unordered_map<std::string_view, std::string_view>;

// True when the directory `dir` holds `path` or is `path`: a source /a/var
// holds /a/var/log but not /a/variant.
bool holds(std::string_view dir, std::string_view path)
{
    return path.size() >= dir.size() && path.compare(0, dir.size(), dir) == 0 &&
           (path.size() == dir.size() || path[dir.size()] == '/');
}

std::vector<MountView> longestSourceFirst(const PathMap &mounts)
{
    std::vector<MountView> list;
    list.reserve(mounts.size());
    for (const auto &[target, source] : mounts)
        list.push_back({source, target});
    std::sort(list.begin(), list.end(), [](const MountView &a, const MountView &b) {
        return a.source.size() > b.source.size();
    });
    return list;
}

// The mount point re-expressed through the mount whose source holds it,
// the innermost such source when several do; the mount never rewrites
// itself. Unchanged when no other source holds it.
std::string reexpress(const MountView &mount, const SourceIndex &index)
{
    const SourceIndex::value_type *through = nullptr;
    for (const auto &entry : index) {
        if (entry.first == mount.source || !holds(entry.first, mount.target))
            continue;
        if (through == nullptr || entry.first.size() > through->first.size())
            through = &entry;
    }
    std::string target(mount.target);
    if (through != nullptr)
        target.replace(0, through->first.size(), through->second);
    return target;
}

} // namespace

PathMap replaceTarget(const PathMap &mounts)
{
    if (mounts.empty())
        return {};
    const std::vector<MountView> list = longestSourceFirst(mounts);
    SourceIndex index;
    for (const MountView &mount : list)
        index[mount.source] = mount.target;

    PathMap rewritten(mounts.size());
    for (const MountView &mount : list)
        rewritten.insert_or_assign(reexpress(mount, index), std::string(mount.source));
    return rewritten;
}
