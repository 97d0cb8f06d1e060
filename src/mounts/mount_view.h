// The mounts that some path shows, indexed by the questions the mapping
// rule asks of them: which mount shows what lies at a path, and where the
// mounts of a file system show one of its directories.
//
// A mount's content is known by the table alone: its file system (the
// device number of the entry) and the directory of that file system that
// it shows (its root). Nothing is asked of the file system and no source
// text is resolved: a device node may be missing, renamed or private to
// another namespace, and a source names nothing a caller can reach.
#ifndef QUELT_MOUNTS_MOUNT_VIEW_H
#define QUELT_MOUNTS_MOUNT_VIEW_H

#include <sys/types.h>

#include <algorithm>
#include <cstddef>
#include <memory_resource>
#include <string_view>
#include <vector>

#include "base/call_arena.h"
#include "base/flat_map.h"
#include "base/path_prefix.h"
#include "base/text_hash.h"
#include "mounts/mount_records.h"

namespace quelt {

// A mount that some path shows: its point, and what it shows there.
struct VisibleMount {
    std::string_view point;
    dev_t device;
    std::string_view root;
    std::string_view type;
    bool known;  // false: its root is not listed, so nothing of it lies elsewhere
};

class MountView {
public:
    // The visible mounts of records: neither tucked beneath another mount
    // nor below a removed mount point; the view refers to their texts.
    MountView(const MountRecords &records, CallArena &arena);

    const std::pmr::vector<VisibleMount> &mounts() const { return visible_; }

    // The mount that shows what lies at path: the one with the longest
    // mount point that begins it ("/" begins every path); null when none.
    const VisibleMount *mountAt(std::string_view path) const;

    bool isMountPoint(std::string_view path) const;

    // Whether a visible, known mount of device has root dir.
    bool isRoot(dev_t device, std::string_view dir) const;

    // Whether the last component of some visible mount point is name: a
    // place whose last component no mount point has is no mount point.
    bool hasPointNamed(std::string_view name) const;

    // Calls visit(mount, place) for every known visible mount of device
    // whose root holds dir, with the place below its point that shows dir
    // when no other mount covers it (place is in the arena).
    template <typename Visit>
    void forEachPlace(dev_t device, std::string_view dir, CallArena &arena, Visit visit) const;

    // Calls visit(mount) for every mount whose point lies strictly above
    // path (a proper prefix at a separator, "/" included).
    template <typename Visit>
    void forEachMountAbove(std::string_view path, Visit visit) const;

private:
    struct Content {
        dev_t device;
        std::string_view root;
        bool operator==(const Content &other) const
        {
            return device == other.device && root == other.root;
        }
    };
    struct ContentHash {
        std::size_t operator()(const Content &content) const;
    };

    template <typename Visit>
    void forEachMountOf(const Content &content, Visit visit) const;
    void addContent(std::size_t at);

    std::pmr::vector<VisibleMount> visible_;
    FlatMap<std::string_view, std::size_t, TextHash> byPoint_;
    // the mount of a content listed last; sameContent_ links the others
    FlatMap<Content, std::size_t, ContentHash> byContent_;
    std::pmr::vector<std::size_t> sameContent_;
    FlatMap<std::string_view, bool, TextHash> lastComponents_;
    std::size_t longestPoint_ = 0;
};

// The last component of a path ("" for "/").
inline std::string_view lastComponent(std::string_view path)
{
    const std::size_t slash = path.rfind('/');
    return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

// The directory of mount's file system that lies at path, which the mount
// point begins (in the arena).
std::string_view dirAt(const VisibleMount &mount, std::string_view path, CallArena &arena);

// The place below mount's point that shows dir, which mount's root holds.
std::string_view placeOf(const VisibleMount &mount, std::string_view dir, CallArena &arena);

// Calls visit(dir) for each directory that holds root, root itself first
// and "/" last. A removed directory ("/a//deleted") is held by nothing but
// itself: its name is no longer a place in its file system.
template <typename Visit>
void forEachHoldingRoot(std::string_view root, Visit visit);

constexpr std::size_t kNoMount = static_cast<std::size_t>(-1);

inline bool isRemoved(std::string_view text)
{
    return endsWith(text, "//deleted");
}

template <typename Visit>
void forEachHoldingRoot(std::string_view root, Visit visit)
{
    if (isRemoved(root)) {
        visit(root);
        return;
    }
    findPrefixes(root, root.size(), PrefixEnd::Separator, [&](std::string_view dir) {
        if (!dir.empty() && dir != "/")
            visit(dir);
        return false;
    });
    visit(std::string_view("/"));
}

template <typename Visit>
void MountView::forEachMountOf(const Content &content, Visit visit) const
{
    const std::size_t *latest = byContent_.find(content);
    for (std::size_t at = latest == nullptr ? kNoMount : *latest; at != kNoMount;
         at = sameContent_[at])
        visit(visible_[at]);
}

template <typename Visit>
void MountView::forEachPlace(dev_t device, std::string_view dir, CallArena &arena,
                             Visit visit) const
{
    forEachHoldingRoot(dir, [&](std::string_view holding) {
        forEachMountOf({device, holding}, [&](const VisibleMount &mount) {
            visit(mount, placeOf(mount, dir, arena));
        });
    });
}

template <typename Visit>
void MountView::forEachMountAbove(std::string_view path, Visit visit) const
{
    if (path.empty())
        return;
    findPrefixes(path, std::min(longestPoint_, path.size() - 1), PrefixEnd::Separator,
                 [&](std::string_view point) {
                     const std::size_t *at = byPoint_.find(point.empty() ? "/" : point);
                     if (at != nullptr && visible_[*at].point != path)
                         visit(visible_[*at]);
                     return false;
                 });
}

} // namespace quelt

#endif
