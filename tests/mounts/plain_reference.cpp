#include "plain_reference.h"

#include <algorithm>
#include <string_view>
#include <unordered_map>

#include "base/libmount_objects.h"
#include "mounts/full_source.h"
#include "mounts/block_device.h"
#include "mounts/base_path.h"
#include "base/path_text.h"

namespace quelt_test {

namespace {

// Whether dir equals path or is followed in it by '/'.
bool beginsAtSeparator(std::string_view path, std::string_view dir)
{
    return path.size() >= dir.size() && path.compare(0, dir.size(), dir) == 0 &&
           (path.size() == dir.size() || path[dir.size()] == '/');
}

// Of every device path that begins the path at a separator, the longest
// one's mount point replaces it; a device mounted at "/" adds no slash.
std::string throughDevice(const std::string &path, const PathMap &devicePoints)
{
    const PathMap::value_type *best = nullptr;
    for (const auto &device : devicePoints) {
        if (beginsAtSeparator(path, device.first) &&
            (best == nullptr || device.first.size() > best->first.size()))
            best = &device;
    }
    if (best == nullptr)
        return path;
    const std::string rest = path.substr(best->first.size());
    if (best->second == "/" && !rest.empty())
        return rest;
    return best->second + rest;
}

} // namespace

PathMap plainMountsFromTable(libmnt_table *table)
{
    PathMap sources;
    PathMap devicePoints;
    quelt::MountIterHolder iter(mnt_new_iter(MNT_ITER_FORWARD));
    libmnt_fs *fs = nullptr;
    while (mnt_table_next_fs(table, iter.get(), &fs) == 0) {
        const char *target = mnt_fs_get_target(fs);
        if (target == nullptr)
            continue;
        const std::string mountPoint = canonicalizePath(trim(target));
        if (mountPoint.empty())
            continue;
        const std::string source = trimTrailingSlash(canonicalizePath(getFullSource(fs)));
        if (source.empty() || source.front() != '/')
            continue;
        std::string ignored;
        if (isBlockDevice(source, ignored))
            devicePoints[source] = mountPoint;
        sources[mountPoint] = source;
    }
    PathMap result;
    for (const auto &mount : sources) {
        const std::string resolved =
            throughDevice(resolveBasePath(mount.second, sources), devicePoints);
        if (resolved != mount.first)
            result[mount.first] = resolved;
    }
    return result;
}

PathMap plainReplaceTarget(const PathMap &mounts)
{
    if (mounts.empty())
        return {};
    struct View {
        std::string_view source, target;
    };
    std::vector<View> list;
    list.reserve(mounts.size());
    for (const auto &[target, source] : mounts)
        list.push_back({source, target});
    std::sort(list.begin(), list.end(),
              [](const View &a, const View &b) { return a.source.size() > b.source.size(); });
    std::unordered_map<std::string_view, std::string_view> index;
    for (const View &mount : list)
        index[mount.source] = mount.target;

    PathMap rewritten(mounts.size());
    for (const View &mount : list) {
        const std::pair<const std::string_view, std::string_view> *through = nullptr;
        for (const auto &entry : index) {
            if (entry.first == mount.source || !beginsAtSeparator(mount.target, entry.first))
                continue;
            if (through == nullptr || entry.first.size() > through->first.size())
                through = &entry;
        }
        std::string target(mount.target);
        if (through != nullptr)
            target.replace(0, through->first.size(), through->second);
        rewritten.insert_or_assign(target, std::string(mount.source));
    }
    return rewritten;
}

PathMap plainMergeMappingHalves(const PathMap &mounts, const PathMap &overlays)
{
    const PathMap rewritten = plainReplaceTarget(mounts);
    PathMap merged(rewritten.size() + overlays.size());
    for (const auto &[target, source] : rewritten)
        merged.insert_or_assign(source, target);
    for (const auto &[layer, mergedDir] : overlays)
        merged.insert_or_assign(layer, mergedDir);
    return merged;
}

std::vector<MountMapping> plainOrderMappings(const PathMap &merged)
{
    std::vector<MountMapping> list(merged.begin(), merged.end());
    std::sort(list.begin(), list.end(), [](const MountMapping &a, const MountMapping &b) {
        return a.first.size() > b.first.size();
    });
    return list;
}

} // namespace quelt_test
