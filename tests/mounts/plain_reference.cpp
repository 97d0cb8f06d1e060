#include "plain_reference.h"

#include <libmount/libmount.h>
#include <sys/sysmacros.h>

#include <algorithm>
#include <optional>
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
    std::string type;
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
        const char *type = mnt_fs_get_fstype(listed[i].fs);
        const std::string rootText = root == nullptr ? "" : root;
        visible.push_back({point, static_cast<unsigned long>(mnt_fs_get_devno(listed[i].fs)),
                           rootText, type == nullptr ? "" : type, beginsWith(rootText, "/")});
    }
    return visible;
}

// The visible mount whose content path shows: of those whose mount point
// begins it, the one with the longest mount point (the first listed of
// equally long ones).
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

bool isMountPoint(const std::string &path, const std::vector<Visible> &visible)
{
    for (const Visible &mount : visible)
        if (mount.point == path)
            return true;
    return false;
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

// Where a mount whose root holds dir shows it.
std::string placeBelow(const Visible &mount, const std::string &dir)
{
    if (mount.root == "/")
        return joined(mount.point, dir == "/" ? "" : dir);
    return joined(mount.point, dir.substr(mount.root.size()));
}

// The directory of mount's file system at path, which its point begins.
std::string dirAt(const Visible &mount, const std::string &path)
{
    std::string rest = mount.point == "/" ? path : path.substr(mount.point.size());
    if (rest == "/")
        rest.clear();
    if (mount.root == "/")
        return rest.empty() ? "/" : rest;
    return mount.root + rest;
}

struct Shown {
    std::string place;
    const Visible *by;
};

// Every place that shows dir of device and that no other mount covers.
std::vector<Shown> shownPlaces(const std::vector<Visible> &visible, unsigned long device,
                               const std::string &dir)
{
    std::vector<Shown> places;
    for (const Visible &mount : visible) {
        if (!mount.known || mount.device != device || !holds(mount.root, dir))
            continue;
        const std::string place = placeBelow(mount, dir);
        if (mountAt(place, visible) == &mount)
            places.push_back({place, &mount});
    }
    return places;
}

bool outsideSysroot(const std::string &path)
{
    return !beginsAtSeparator(path, "/sysroot");
}

// How deep in its file system the directory a mount shows lies.
size_t depthOf(const Visible &mount)
{
    return mount.root == "/" ? 0 : mount.root.size();
}

// Of the places outside /sysroot that show one directory: one through the
// mount of the deepest root, then the shortest, then the first byte for
// byte; "" when there is none.
std::string takenPlace(const std::vector<Shown> &places)
{
    const Shown *taken = nullptr;
    for (const Shown &shown : places) {
        if (!outsideSysroot(shown.place))
            continue;
        if (taken == nullptr) {
            taken = &shown;
            continue;
        }
        const std::string &p = shown.place, &t = taken->place;
        const bool better = depthOf(*shown.by) != depthOf(*taken->by)
                                ? depthOf(*shown.by) > depthOf(*taken->by)
                            : p.size() != t.size() ? p.size() < t.size()
                                                   : p < t;
        if (better)
            taken = &shown;
    }
    return taken == nullptr ? "" : taken->place;
}

// Whether the answer for what lies below a directory may differ from the
// answer for the directory above: it is the root of a mount, or a mount of
// its file system shows it at another mount's point.
bool answerMayChange(const std::vector<Visible> &visible, unsigned long device,
                     const std::string &dir)
{
    for (const Visible &mount : visible) {
        if (!mount.known || mount.device != device)
            continue;
        if (mount.root == dir)
            return true;
        if (holds(mount.root, dir)) {
            const std::string place = placeBelow(mount, dir);
            if (place != mount.point && isMountPoint(place, visible))
                return true;
        }
    }
    return false;
}

// The layers' places: every place that shows a layer's content, while an
// overlay is on top at its merged directory.
PlainTable layerPlaces(const std::vector<Visible> &visible, const PlainTable &layers)
{
    PlainTable places;
    const auto add = [&places](const std::string &place, const PlainTarget &layer) {
        const auto found = places.find(place);
        if (found == places.end() ||
            (layer.section != found->second.section ? layer.section < found->second.section
                                                    : layer.to < found->second.to))
            places[place] = layer;
    };
    for (const auto &[dir, layer] : layers) {
        const Visible *top = mountAt(layer.to, visible);
        if (top == nullptr || top->point != layer.to || top->type != "overlay")
            continue;
        const Visible *mount = beginsWith(dir, "/") ? mountAt(dir, visible) : nullptr;
        if (mount == nullptr || !mount->known) {
            add(dir, layer);
            continue;
        }
        for (const Shown &shown : shownPlaces(visible, mount->device, dirAt(*mount, dir)))
            add(shown.place, layer);
    }
    return places;
}

// What the table says at place: where it is taken, or none.
std::optional<std::string> entryAt(const std::vector<Visible> &visible, const PlainTable &layers,
                                   const std::string &place)
{
    const auto layer = layers.find(place);
    if (layer != layers.end())
        return layer->second.to;
    const Visible *mount = mountAt(place, visible);
    if (mount == nullptr)
        return std::nullopt;
    const bool isPoint = mount->point == place;
    if (!mount->known)
        return isPoint ? std::optional<std::string>(place) : std::nullopt;
    const std::string dir = dirAt(*mount, place);
    const bool kept = mount->root == "/" || !outsideSysroot(place);
    if (kept && answerMayChange(visible, mount->device, dir)) {
        const std::string taken = takenPlace(shownPlaces(visible, mount->device, dir));
        return taken.empty() ? place : taken;
    }
    return isPoint ? std::optional<std::string>(place) : std::nullopt;
}

// Of two paths that could stand for one place, whether a is the one taken:
// the shorter, and of equally long ones the first byte for byte.
bool plainPreferred(const std::string &a, const std::string &b)
{
    return a.size() != b.size() ? a.size() < b.size() : a < b;
}

} // namespace

std::optional<MountMapping> plainMappingFor(libmnt_table *table, const PlainTable &layers,
                                            const std::string &path)
{
    const std::vector<Visible> visible = visibleMounts(table);
    const PlainTable places = layerPlaces(visible, layers);
    for (size_t length = path.size(); length > 0; --length) {
        const std::string place = path.substr(0, length);
        const bool atSeparator = length == path.size() || path[length] == '/' || place == "/";
        if (!atSeparator || (place.size() > 1 && place.back() == '/'))
            continue;
        const std::optional<std::string> to = entryAt(visible, places, place);
        if (to)
            return MountMapping{place, *to};
    }
    return std::nullopt;
}

PathMap plainMountsFromTable(libmnt_table *table)
{
    const std::vector<Visible> visible = visibleMounts(table);
    PathMap result;
    for (const Visible &mount : visible) {
        if (!mount.known)
            continue;
        const std::vector<Shown> places = shownPlaces(visible, mount.device, mount.root);
        const std::string taken = takenPlace(places);
        if ((taken.empty() ? mount.point : taken) != mount.point)
            continue;
        for (const Shown &shown : places) {
            const bool kept = shown.by->root == "/" || !outsideSysroot(shown.place);
            if (shown.place == mount.point || !kept)
                continue;
            const auto found = result.find(mount.point);
            if (found == result.end() || plainPreferred(shown.place, found->second))
                result[mount.point] = shown.place;
        }
    }
    return result;
}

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
