#include "plain_reference.h"

#include <algorithm>
#include <map>
#include <string_view>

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

// Whether dir is a directory above path: "/" is above every other path.
bool isAbove(const std::string &dir, const std::string &path)
{
    if (dir == path)
        return false;
    return dir == "/" ? path.size() > 1 && path[0] == '/' : beginsAtSeparator(path, dir);
}

bool endsWith(const std::string &text, const std::string &suffix)
{
    return text.size() >= suffix.size() &&
           text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

// A mount point followed by the rest of a path below it: one slash between,
// also for the mount point "/".
std::string joined(const std::string &mountPoint, const std::string &rest)
{
    return mountPoint == "/" && !rest.empty() ? rest : mountPoint + rest;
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
    return joined(best->second, path.substr(best->first.size()));
}

struct Listed {
    int id, parent;
    std::string written;     // the mount point as the table writes it
    std::string mountPoint;  // canonical
    libmnt_fs *fs;
};

class Visibility {
public:
    explicit Visibility(const std::vector<Listed> &listed) : listed_(listed) {}

    // Whether no path shows the entry's mount any more: it is not on top
    // at its mount point (another mount sits on it there; of several there
    // that nothing sits on, the last listed is on top), or its mount point
    // is not reached: a mount on the same parent covers a directory above
    // it, or the mount it is on is not reached at that point (when both
    // have one mount point) or is hidden (when it lies below). Parents count
    // only when they are listed; mount points are compared as the table
    // writes them.
    bool hidden(size_t i) { return !(onTop(i) && reached(i)); }

private:
    static constexpr size_t kNone = static_cast<size_t>(-1);

    size_t parentOf(size_t i) const
    {
        for (size_t j = 0; j < listed_.size(); ++j)
            if (listed_[j].id == listed_[i].parent && j != i)
                return j;
        return kNone;
    }

    bool reached(size_t i)
    {
        const auto known = reached_.find(i);
        if (known != reached_.end())
            return known->second;
        reached_[i] = true;  // a loop of parents hides nothing
        const size_t parent = parentOf(i);
        bool result = !coveredAbove(i);
        if (result && parent != kNone)
            result = listed_[parent].written == listed_[i].written ? reached(parent)
                                                                    : !hidden(parent);
        reached_[i] = result;
        return result;
    }

    bool sitsOn(size_t j, size_t i) const
    {
        return j != i && listed_[j].parent == listed_[i].id &&
               listed_[j].written == listed_[i].written;
    }

    bool onTop(size_t i) const
    {
        bool free = true;
        size_t lastFree = kNone;
        for (size_t j = 0; j < listed_.size(); ++j) {
            if (listed_[j].written != listed_[i].written)
                continue;
            if (sitsOn(j, i))
                free = false;
            bool jFree = true;
            for (size_t k = 0; k < listed_.size(); ++k)
                if (sitsOn(k, j))
                    jFree = false;
            if (jFree)
                lastFree = j;
        }
        return free && lastFree == i;
    }

    bool coveredAbove(size_t i) const
    {
        if (parentOf(i) == kNone)
            return false;
        for (size_t j = 0; j < listed_.size(); ++j)
            if (listed_[j].parent == listed_[i].parent &&
                isAbove(listed_[j].written, listed_[i].written))
                return true;
        return false;
    }

    const std::vector<Listed> &listed_;
    std::map<size_t, bool> reached_;
};

// Of two paths that could stand for one place (two mount points of one
// source, two sources of one mount point), whether a is the one taken:
// the shorter, and of equally long ones the first byte for byte.
bool plainPreferred(const std::string &a, const std::string &b)
{
    return a.size() != b.size() ? a.size() < b.size() : a < b;
}

} // namespace

PathMap plainMountsFromTable(libmnt_table *table)
{
    std::vector<Listed> listed;
    quelt::MountIterHolder iter(mnt_new_iter(MNT_ITER_FORWARD));
    libmnt_fs *fs = nullptr;
    while (mnt_table_next_fs(table, iter.get(), &fs) == 0) {
        const char *target = mnt_fs_get_target(fs);
        if (target == nullptr)
            continue;
        const std::string written = target;
        const std::string mountPoint = canonicalizePath(written);
        if (!mountPoint.empty())
            listed.push_back(
                {mnt_fs_get_id(fs), mnt_fs_get_parent_id(fs), written, mountPoint, fs});
    }
    Visibility visibility(listed);
    PathMap sources;
    PathMap devicePoints;
    for (size_t i = 0; i < listed.size(); ++i) {
        if (visibility.hidden(i))
            continue;
        const char *rawSource = mnt_fs_get_source(listed[i].fs);
        const char *rawRoot = mnt_fs_get_root(listed[i].fs);
        if (rawSource == nullptr || rawRoot == nullptr || rawSource[0] != '/')
            continue;
        if (endsWith(rawRoot, "//deleted") || endsWith(listed[i].mountPoint, "//deleted"))
            continue;
        // Source and root as written, untrimmed (getFullSource trims them).
        std::string joined;
        quelt::joinSource(rawSource, rawRoot, joined);
        const std::string source = trimTrailingSlash(canonicalizePath(joined));
        if (source.empty() || source.front() != '/')
            continue;
        std::string ignored;
        if (isBlockDevice(source, ignored))
            devicePoints[source] = listed[i].mountPoint;
        sources[listed[i].mountPoint] = source;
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
    // source -> the mount point that shows it
    PathMap shownAt;
    for (const auto &[target, source] : mounts) {
        const auto found = shownAt.find(source);
        if (found == shownAt.end() || plainPreferred(target, found->second))
            shownAt[source] = target;
    }
    PathMap rewritten;
    for (const auto &[target, source] : mounts) {
        // The innermost other source that holds the mount point.
        const std::string *through = nullptr;
        for (const auto &[other, shown] : shownAt) {
            if (other != source && beginsAtSeparator(target, other) &&
                (through == nullptr || other.size() > through->size()))
                through = &other;
        }
        const std::string reexpressed =
            through == nullptr ? target
                               : joined(shownAt.at(*through), target.substr(through->size()));
        const auto found = rewritten.find(reexpressed);
        if (found == rewritten.end() || plainPreferred(source, found->second))
            rewritten[reexpressed] = source;
    }
    return rewritten;
}

PathMap plainMergeMappingHalves(const PathMap &mounts, const PathMap &overlays)
{
    PathMap merged;
    for (const auto &[target, source] : plainReplaceTarget(mounts)) {
        const auto found = merged.find(source);
        if (found == merged.end() || plainPreferred(target, found->second))
            merged[source] = target;
    }
    for (const auto &[layer, mergedDir] : overlays)
        merged[layer] = mergedDir;
    return merged;
}

std::vector<MountMapping> plainOrderMappings(const PathMap &merged)
{
    std::vector<MountMapping> list(merged.begin(), merged.end());
    std::sort(list.begin(), list.end(), [](const MountMapping &a, const MountMapping &b) {
        return a.first.size() != b.first.size() ? a.first.size() > b.first.size()
                                                : a.first < b.first;
    });
    return list;
}

} // namespace quelt_test
