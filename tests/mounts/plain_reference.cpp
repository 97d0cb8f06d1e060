#include "plain_reference.h"

#include <libmount/libmount.h>
#include <sys/sysmacros.h>

#include <algorithm>
#include <set>
#include <sstream>
#include <string_view>

#include "base/libmount_objects.h"

namespace quelt_test {

namespace {

// Whether dir equals path or is followed in it by '/'.
bool beginsAtSeparator(std::string_view path, std::string_view dir)
{
    return path.size() >= dir.size() && path.compare(0, dir.size(), dir) == 0 &&
           (path.size() == dir.size() || path[dir.size()] == '/');
}

bool beginsWith(const std::string &text, const std::string &prefix)
{
    return text.compare(0, prefix.size(), prefix) == 0;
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

struct Listed {
    int id, parent;
    std::string point;  // as the table writes it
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
    // only when they are listed: the first entry with the parent's id,
    // unless that is the entry itself. Entries are asked in table order,
    // and each follows its whole chain of parents; a parent met again on
    // that chain counts as reached, so a loop of parents hides nothing by
    // itself. Mount points are compared as the table writes them.
    bool hidden(size_t i)
    {
        const bool isReached = reached(i);
        return !(onTop(i) && isReached);
    }

private:
    static constexpr size_t kNone = static_cast<size_t>(-1);

    size_t parentOf(size_t i) const
    {
        for (size_t j = 0; j < listed_.size(); ++j) {
            if (listed_[j].id == listed_[i].parent)
                return j == i ? kNone : j;
        }
        return kNone;
    }

    bool reached(size_t i)
    {
        const auto known = reached_.find(i);
        if (known != reached_.end())
            return known->second;
        const size_t parent = parentOf(i);
        bool parentReaches = true;
        if (parent != kNone && following_.count(parent) == 0) {
            following_.insert(i);
            parentReaches = listed_[parent].point == listed_[i].point ? reached(parent)
                                                                      : !hidden(parent);
            following_.erase(i);
        }
        const bool result = !coveredAbove(i) && parentReaches;
        reached_[i] = result;
        return result;
    }

    bool sitsOn(size_t j, size_t i) const
    {
        return parentOf(j) == i && listed_[j].point == listed_[i].point;
    }

    bool onTop(size_t i) const
    {
        size_t lastFree = kNone;
        for (size_t j = 0; j < listed_.size(); ++j) {
            if (listed_[j].point != listed_[i].point)
                continue;
            bool jFree = true;
            for (size_t k = 0; k < listed_.size(); ++k)
                if (sitsOn(k, j))
                    jFree = false;
            if (jFree)
                lastFree = j;
        }
        return lastFree == i;
    }

    // Only an absolute mount point below "/" lies below another; "/" is
    // above every one of them.
    bool coveredAbove(size_t i) const
    {
        const std::string &point = listed_[i].point;
        if (parentOf(i) == kNone || point.size() < 2 || point[0] != '/')
            return false;
        for (size_t j = 0; j < listed_.size(); ++j) {
            const std::string &other = listed_[j].point;
            const bool above = other == "/" ? point.size() > 1 && point[0] == '/'
                                            : other != point && !other.empty() &&
                                                  beginsAtSeparator(point, other);
            if (listed_[j].parent == listed_[i].parent && above)
                return true;
        }
        return false;
    }

    const std::vector<Listed> &listed_;
    std::map<size_t, bool> reached_;
    std::set<size_t> following_;
};

// A mount some path shows, and the content it shows there.
struct Visible {
    std::string point;
    unsigned long device;
    std::string root;
    bool known;  // its root is listed
};

std::vector<Visible> visibleMounts(libmnt_table *table)
{
    std::vector<Listed> listed;
    quelt::MountIterHolder iter(mnt_new_iter(MNT_ITER_FORWARD));
    libmnt_fs *fs = nullptr;
    while (mnt_table_next_fs(table, iter.get(), &fs) == 0) {
        const char *target = mnt_fs_get_target(fs);
        if (target != nullptr && *target != '\0')
            listed.push_back({mnt_fs_get_id(fs), mnt_fs_get_parent_id(fs), target, fs});
    }
    Visibility visibility(listed);
    std::vector<Visible> visible;
    for (size_t i = 0; i < listed.size(); ++i) {
        const std::string &point = listed[i].point;
        if (visibility.hidden(i) || point[0] != '/' || endsWith(point, "//deleted"))
            continue;
        const char *root = mnt_fs_get_root(listed[i].fs);
        const std::string rootText = root == nullptr ? "" : root;
        visible.push_back({point, static_cast<unsigned long>(mnt_fs_get_devno(listed[i].fs)),
                           rootText, beginsWith(rootText, "/")});
    }
    return visible;
}

bool sameContent(const Visible &a, const Visible &b)
{
    return a.known && b.known && a.device == b.device && a.root == b.root;
}

// The visible mount whose content path shows: of those whose mount point
// begins it, the one with the longest mount point.
const Visible *mountAt(const std::string &path, const std::vector<Visible> &visible)
{
    const Visible *found = nullptr;
    for (const Visible &mount : visible) {
        if ((mount.point == "/" || beginsAtSeparator(path, mount.point)) &&
            (found == nullptr || mount.point.size() > found->point.size()))
            found = &mount;
    }
    return found;
}

// Whether a mount of outer shows the directory root of the same file
// system: outer is "/" or root begins with it at a separator. A removed
// directory ("/a//deleted") is held by itself alone: its name is no longer
// a place in its file system, but mounts of it show one content.
bool holds(const std::string &outer, const std::string &root)
{
    if (endsWith(root, "//deleted"))
        return outer == root;
    return outer == "/" || beginsAtSeparator(root, outer);
}

// Where a mount whose root holds root shows it.
std::string placeBelow(const Visible &mount, const std::string &root)
{
    if (mount.root == "/")
        return joined(mount.point, root == "/" ? "" : root);
    return joined(mount.point, root.substr(mount.root.size()));
}

struct Place {
    std::string place;
    PlainTarget target;
};

// For each content that visible mounts show, the one taken to show it is
// the one with the shortest mount point, of equally short ones the first
// listed. Every visible mount of the same file system whose root holds
// that content's root shows it too, below its own point, unless another
// mount lies over that place; each such place other than the chosen mount
// point maps to it.
std::vector<Place> placesOf(const std::vector<Visible> &visible)
{
    std::vector<Place> places;
    for (size_t c = 0; c < visible.size(); ++c) {
        const Visible &chosen = visible[c];
        if (!chosen.known)
            continue;
        bool taken = true;
        for (size_t o = 0; o < visible.size(); ++o) {
            if (o != c && sameContent(visible[o], chosen) &&
                (visible[o].point.size() < chosen.point.size() ||
                 (visible[o].point.size() == chosen.point.size() && o < c)))
                taken = false;
        }
        if (!taken)
            continue;
        for (const Visible &other : visible) {
            if (!other.known || other.device != chosen.device || !holds(other.root, chosen.root))
                continue;
            const std::string place = placeBelow(other, chosen.root);
            if (place == chosen.point || mountAt(place, visible) != &other)
                continue;
            PlainTarget target;
            target.to = chosen.point;
            target.device = chosen.device;
            target.root = chosen.root;
            places.push_back({place, target});
        }
    }
    return places;
}

// Of two paths that could stand for one place, whether a is the one taken:
// the shorter, and of equally long ones the first byte for byte.
bool plainPreferred(const std::string &a, const std::string &b)
{
    return a.size() != b.size() ? a.size() < b.size() : a < b;
}

} // namespace

bool PlainTarget::operator==(const PlainTarget &other) const
{
    return to == other.to && overlay == other.overlay && section == other.section &&
           device == other.device && root == other.root && kept == other.kept;
}

std::ostream &operator<<(std::ostream &out, const PlainTarget &target)
{
    out << '"' << target.to << '"';
    if (target.overlay)
        out << " layer of " << target.section;
    else if (target.kept)
        out << " kept";
    else
        out << " mount of " << major(target.device) << ':' << minor(target.device) << " \""
            << target.root << '"';
    return out;
}

std::string describe(const PlainTable &table)
{
    std::ostringstream out;
    for (const auto &[from, target] : table)
        out << '"' << from << "\" -> " << target << '\n';
    return out.str();
}

PlainTable plainCopy(const quelt::TargetMap &table)
{
    PlainTable copy;
    for (const auto &[from, target] : table) {
        const quelt::MappingOrigin &origin = target.origin;
        copy[std::string(from)] = {std::string(target.to), origin.overlay,
                                   std::string(origin.section), origin.device,
                                   std::string(origin.root), origin.kept};
    }
    return copy;
}

PathMap plainMountsFromTable(libmnt_table *table)
{
    PathMap result;
    for (const Place &place : placesOf(visibleMounts(table))) {
        const auto found = result.find(place.target.to);
        if (found == result.end() || plainPreferred(place.place, found->second))
            result[place.target.to] = place.place;
    }
    return result;
}

PlainTable plainMergedTable(libmnt_table *table, const PlainTable &layers)
{
    const std::vector<Visible> visible = visibleMounts(table);
    const std::vector<Place> places = placesOf(visible);
    PlainTable merged;
    for (const Place &place : places)
        merged[place.place] = place.target;
    for (const auto &[dir, layer] : layers)
        merged[dir] = layer;
    // A mount point that is no place shows the content of its own mount:
    // when a from-prefix lies above it, it maps onto itself.
    std::vector<std::string> kept;
    for (const Visible &mount : visible) {
        const std::string &point = mount.point;
        bool place = false;
        for (const Place &p : places)
            if (p.place == point)
                place = true;
        if (place || point.size() < 2 || merged.count(point) != 0)
            continue;
        for (const auto &entry : merged) {
            const std::string &from = entry.first;
            if (from == "/" ||
                (!from.empty() && from.size() < point.size() && beginsAtSeparator(point, from))) {
                kept.push_back(point);
                break;
            }
        }
    }
    for (const std::string &point : kept) {
        PlainTarget target;
        target.to = point;
        target.kept = true;
        merged[point] = target;
    }
    return merged;
}

PlainTable entriesBeginning(const PlainTable &table, const std::string &path)
{
    PlainTable beginning;
    for (const auto &[from, target] : table) {
        if (beginsAtSeparator(path, from) || (endsWith(from, "/") && beginsWith(path, from)))
            beginning[from] = target;
    }
    return beginning;
}

std::vector<std::string> pathsAround(const PlainTable &table)
{
    std::set<std::string> paths;
    for (const auto &entry : table) {
        const std::string &from = entry.first;
        paths.insert({from, from + "/", from + "/f", from + "//f"});
        if (from.find('/') != std::string::npos)
            paths.insert(from.substr(0, from.rfind('/')));
    }
    return {paths.begin(), paths.end()};
}

quelt::TargetMap layerTable(const PlainTable &layers, quelt::CallArena &arena)
{
    quelt::TargetMap table(arena.resource());
    for (const auto &[dir, layer] : layers) {
        const quelt::MappingOrigin origin = quelt::MappingOrigin::layer(arena.copy(layer.section));
        table.emplace(arena.copy(dir), quelt::MappingTarget{arena.copy(layer.to), origin});
    }
    return table;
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
