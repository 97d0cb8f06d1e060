// One pass over the table, then lookups only: the places of a content are
// found through the roots that hold its root (one lookup per separator of
// the root), and whether a mount shows a place through the visible mount
// points that begin it (one lookup per separator of the place). The cost
// grows with the table and the places it gives, not with the square of the
// table. (A content shown at many mount points, each of which shows many
// other contents below it, gives as many places as their product: the
// whole table holds them all, a single path's table only its own.)
#include "mounts/mount_mappings.h"

#include <sys/types.h>

#include <cstdint>

#include <algorithm>

#include "base/flat_map.h"
#include "base/path_prefix.h"
#include "base/text_hash.h"
#include "mounts/hidden_mounts.h"
#include "mounts/shown_path.h"

namespace {

using quelt::CallArena;

constexpr std::size_t kNone = static_cast<std::size_t>(-1);

// A directory of a file system.
struct Content {
    dev_t device;
    std::string_view root;
    bool operator==(const Content &other) const
    {
        return device == other.device && root == other.root;
    }
};

struct ContentHash {
    std::size_t operator()(const Content &content) const
    {
        return quelt::textHash(content.root) ^
               quelt::mixedBits(static_cast<std::uint64_t>(content.device));
    }
};

// A mount that some path shows: its point, and what it shows there.
struct VisibleMount {
    std::string_view point;
    Content content;
    bool known;  // false: its root is not listed
};

bool removed(std::string_view text)
{
    return quelt::endsWith(text, "//deleted");
}

// The mounts that some path shows, in table order.
std::pmr::vector<VisibleMount> visibleMounts(const quelt::MountRecords &records, CallArena &arena)
{
    std::pmr::vector<quelt::ListedMount> listed(arena.resource());
    listed.reserve(records.size());
    for (const quelt::MountRecord &record : records)
        listed.push_back({record.id, record.parent, record.mountPoint});
    const std::pmr::vector<bool> hidden = quelt::hiddenMounts(listed, arena);
    std::pmr::vector<VisibleMount> visible(arena.resource());
    for (std::size_t i = 0; i < records.size(); ++i) {
        const quelt::MountRecord &record = records[i];
        if (hidden[i] || !quelt::beginsWith(record.mountPoint, "/") || removed(record.mountPoint))
            continue;
        visible.push_back({record.mountPoint, {record.device, record.root},
                           quelt::beginsWith(record.root, "/")});
    }
    return visible;
}

// Calls visit(dir) for each directory that holds root, root itself first
// and "/" last. A removed directory ("/a//deleted") is held by nothing but
// itself: its name is no longer a place in its file system.
template <typename Visit>
void forEachHoldingRoot(std::string_view root, Visit visit)
{
    if (removed(root)) {
        visit(root);
        return;
    }
    quelt::findPrefixes(root, root.size(), quelt::PrefixEnd::Separator,
                        [&](std::string_view dir) {
                            if (!dir.empty() && dir != "/")
                                visit(dir);
                            return false;
                        });
    visit(std::string_view("/"));
}

// The path of root below a mount whose root holds it.
std::string_view placeBelow(const VisibleMount &mount, std::string_view root, CallArena &arena)
{
    std::string_view rest = root;
    if (mount.content.root != "/")
        rest = root.substr(mount.content.root.size());
    else if (root == "/")
        rest = {};
    return quelt::pathBelow(mount.point, rest, arena);
}

class MountIndex {
public:
    MountIndex(const std::pmr::vector<VisibleMount> &visible, CallArena &arena)
        : visible_(visible), byPoint_(visible.size(), arena.resource()),
          byContent_(visible.size(), arena.resource()),
          sameContent_(visible.size(), kNone, arena.resource())
    {
        for (std::size_t i = 0; i < visible.size(); ++i) {
            byPoint_.tryEmplace(visible[i].point, i);
            longestPoint_ = std::max(longestPoint_, visible[i].point.size());
            if (visible[i].known)
                addContent(i);
        }
    }

    // The visible mount whose content path shows: the one with the longest
    // mount point that begins it.
    std::size_t mountAt(std::string_view path) const
    {
        std::size_t found = kNone;
        const auto lookUp = [&](std::string_view point) {
            const std::size_t *entry = byPoint_.find(point.empty() ? std::string_view("/") : point);
            if (entry == nullptr)
                return false;
            found = *entry;
            return true;
        };
        quelt::findPrefixes(path, longestPoint_, quelt::PrefixEnd::Separator, lookUp);
        return found;
    }

    template <typename Visit>
    void forEachShownContent(Visit visit) const
    {
        byContent_.forEach(
            [&](const Content &content, const Mounts &mounts) { visit(content, mounts.shownBy); });
    }

    template <typename Visit>
    void forEachMountOf(const Content &content, Visit visit) const
    {
        const Mounts *mounts = byContent_.find(content);
        for (std::size_t at = mounts == nullptr ? kNone : mounts->latest; at != kNone;
             at = sameContent_[at])
            visit(at);
    }

private:
    // The visible mounts of one content.
    struct Mounts {
        std::size_t latest;   // the one listed last; sameContent_ links the others
        // the mount taken to show it: the first listed of equally short
        // mount points, since mounts are added in table order
        std::size_t shownBy;
    };

    void addContent(std::size_t i)
    {
        const auto [mounts, added] = byContent_.tryEmplace(visible_[i].content, Mounts{i, i});
        if (added)
            return;
        sameContent_[i] = mounts->latest;
        mounts->latest = i;
        if (visible_[i].point.size() < visible_[mounts->shownBy].point.size())
            mounts->shownBy = i;
    }

    const std::pmr::vector<VisibleMount> &visible_;
    quelt::FlatMap<std::string_view, std::size_t, quelt::TextHash> byPoint_;
    quelt::FlatMap<Content, Mounts, ContentHash> byContent_;
    std::pmr::vector<std::size_t> sameContent_;  // the mount of the same content listed before
    std::size_t longestPoint_ = 0;
};

// Every place where content lies that a visible mount other than the one
// chosen to show it shows, mapped to that mount's point.
void addPlacesOf(const Content &content, const VisibleMount &shownBy,
                 const std::pmr::vector<VisibleMount> &visible, const MountIndex &index,
                 quelt::MountMappings &mappings, CallArena &arena)
{
    const quelt::MappingTarget target{shownBy.point,
                                          quelt::MappingOrigin::mount(content.device, content.root)};
    forEachHoldingRoot(content.root, [&](std::string_view holding) {
        index.forEachMountOf({content.device, holding}, [&](std::size_t at) {
            const std::string_view place = placeBelow(visible[at], content.root, arena);
            if (place != shownBy.point && index.mountAt(place) == at)
                mappings.shown.try_emplace(place, target);
        });
    });
}

// Whether a mount at point can be the one that shows what lies at a place
// that begins path. The index takes "/" for the mount of whatever no other
// mount point begins, a path that is not absolute too.
bool pointOnPath(std::string_view point, std::string_view path)
{
    return point == "/" || quelt::beginsAtSeparatorOrTrailing(path, point);
}

// Whether content with this root, which the mount's root holds, may lie
// below the mount (whose point is on path) at a place that begins path.
// Loose: true for every such root, and for some others, which only cost
// time.
bool rootOnPath(const VisibleMount &mount, std::string_view root, std::string_view path)
{
    std::string_view rest = root;
    if (mount.content.root != "/")
        rest = root.substr(mount.content.root.size());
    else if (root == "/")
        return true;
    const std::string_view below = mount.point == "/" ? path : path.substr(mount.point.size());
    return quelt::beginsWith(below, rest);
}

// Of the visible mounts, in their order, those that an entry whose
// from-prefix begins path depends on: each mount whose point is on path
// (one of them shows the place), and each mount of a content that lies on
// path below one of those (the mounts of that content choose its target).
// Any other mount decides only entries that begin no part of path.
// The mounts on path are found through the roots that hold each mount's
// root, as the places of a content are: one lookup per separator of the
// root, however many mounts lie along the path.
std::pmr::vector<VisibleMount> mountsOnPath(const std::pmr::vector<VisibleMount> &visible,
                                            std::string_view path, CallArena &arena)
{
    std::pmr::vector<VisibleMount> throughPath(arena.resource());
    for (const VisibleMount &mount : visible)
        if (mount.known && pointOnPath(mount.point, path))
            throughPath.push_back(mount);
    const MountIndex index(throughPath, arena);
    const auto liesOnPath = [&](const VisibleMount &mount) {
        bool found = false;
        forEachHoldingRoot(mount.content.root, [&](std::string_view holding) {
            index.forEachMountOf({mount.content.device, holding}, [&](std::size_t at) {
                found = found || rootOnPath(throughPath[at], mount.content.root, path);
            });
        });
        return found;
    };
    std::pmr::vector<VisibleMount> onPath(arena.resource());
    for (const VisibleMount &mount : visible) {
        if (pointOnPath(mount.point, path) || (mount.known && liesOnPath(mount)))
            onPath.push_back(mount);
    }
    return onPath;
}

quelt::MountMappings mappingsOfVisible(const std::pmr::vector<VisibleMount> &visible,
                                       CallArena &arena)
{
    const MountIndex index(visible, arena);
    quelt::MountMappings mappings(arena);
    // About one place for each visible mount: no growing on the way.
    mappings.shown.reserve(visible.size());
    index.forEachShownContent([&](const Content &content, std::size_t shownBy) {
        addPlacesOf(content, visible[shownBy], visible, index, mappings, arena);
    });
    for (const VisibleMount &mount : visible) {
        if (mappings.shown.count(mount.point) == 0)
            mappings.ownPoints.push_back(mount.point);
    }
    return mappings;
}

} // namespace

namespace quelt {

MountMappings mountMappingsOf(struct libmnt_table *table, CallArena &arena)
{
    return mountMappingsOf(recordsOf(table, arena), arena);
}

MountMappings mountMappingsOf(const MountRecords &records, CallArena &arena)
{
    return mappingsOfVisible(visibleMounts(records, arena), arena);
}

MountMappings mountMappingsFor(const MountRecords &records, std::string_view path,
                               CallArena &arena)
{
    return mappingsOfVisible(mountsOnPath(visibleMounts(records, arena), path, arena), arena);
}

} // namespace quelt
