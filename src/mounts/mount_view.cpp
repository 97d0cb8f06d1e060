/*
 * Filters mount records down to the mounts that a path can show and indexes them by mount point,
 * by content (device and root) and by last component. The indexes hold positions in visible_,
 * which is filled once and not changed afterwards. Lookups by path go through the point index,
 * lookups by directory through the content index, and dirAt and placeOf translate between the two
 * kinds of name.
 */
#include "mounts/mount_view.h"

#include <cstdint>

#include "mounts/hidden_mounts.h"
#include "mounts/shown_path.h"

namespace quelt {

namespace {

// The mounts that some path shows, in table order.
std::pmr::vector<VisibleMount> visibleMounts(const MountRecords &records, CallArena &arena)
{
    // One entry for each record, in the same order, so that hidden[i] below speaks of records[i].
    std::pmr::vector<ListedMount> listed(arena.resource());
    listed.reserve(records.size());
    for (const MountRecord &record : records)
        listed.push_back({record.id, record.parent, record.mountPoint});
    const std::pmr::vector<bool> hidden = hiddenMounts(listed, arena);
    std::pmr::vector<VisibleMount> visible(arena.resource());
    visible.reserve(records.size());
    for (std::size_t i = 0; i < records.size(); ++i) {
        const MountRecord &record = records[i];
        if (hidden[i] || !beginsWith(record.mountPoint, "/") || isRemoved(record.mountPoint))
            continue;
        // A root that is not an absolute path makes the mount unknown: it stays findable by its
        // point, but the constructor leaves it out of the content index.
        visible.push_back({record.mountPoint, record.device, record.root, record.type,
                           beginsWith(record.root, "/")});
    }
    return visible;
}

} // namespace

std::size_t MountView::ContentHash::operator()(const Content &content) const
{
    return textHash(content.root) ^ mixedBits(static_cast<std::uint64_t>(content.device));
}

// visible_ must stay the first member declared, because the initialisers after it take their sizes
// from it.
MountView::MountView(const MountRecords &records, CallArena &arena)
    : visible_(visibleMounts(records, arena)), byPoint_(visible_.size(), arena.resource()),
      byContent_(visible_.size(), arena.resource()),
      sameContent_(visible_.size(), kNoMount, arena.resource()),
      lastComponents_(visible_.size(), arena.resource())
{
    for (std::size_t i = 0; i < visible_.size(); ++i) {
        // Of several visible mounts at one point (a table without parent
        // ids), the first listed shows it.
        byPoint_.tryEmplace(visible_[i].point, i);
        lastComponents_.tryEmplace(lastComponent(visible_[i].point), true);
        longestPoint_ = std::max(longestPoint_, visible_[i].point.size());
        if (visible_[i].known)
            addContent(i);
    }
}

void MountView::addContent(std::size_t at)
{
    // Mounts of equal content form a chain, latest first. If positions 2, 5 and 7 share one,
    // byContent_ ends at 7, sameContent_[7] is 5, sameContent_[5] is 2, and sameContent_[2] stays
    // kNoMount, which ends the walk.
    const auto [latest, added] = byContent_.tryEmplace({visible_[at].device, visible_[at].root}, at);
    if (added)
        return;
    sameContent_[at] = *latest;
    *latest = at;
}

const VisibleMount *MountView::mountAt(std::string_view path) const
{
    const VisibleMount *found = nullptr;
    findPrefixes(path, longestPoint_, PrefixEnd::Separator, [&](std::string_view point) {
        // The prefix for the root directory arrives as empty text, while the index holds it as
        // "/".
        const std::size_t *at = byPoint_.find(point.empty() ? std::string_view("/") : point);
        if (at == nullptr)
            return false;
        found = &visible_[*at];
        return true;
    });
    return found;
}

bool MountView::isMountPoint(std::string_view path) const
{
    return byPoint_.find(path) != nullptr;
}

bool MountView::isRoot(dev_t device, std::string_view dir) const
{
    return byContent_.find({device, dir}) != nullptr;
}

bool MountView::hasPointNamed(std::string_view name) const
{
    return lastComponents_.find(name) != nullptr;
}

std::string_view dirAt(const VisibleMount &mount, std::string_view path, CallArena &arena)
{
    // With point /var, root /data/var and path /var/lib, rest is /lib and the result
    // /data/var/lib. For point "/" the whole path is kept, since cutting one character would lose
    // the separator.
    std::string_view rest = mount.point == "/" ? path : path.substr(mount.point.size());
    // Without this, path "/" on a mount with root /data would give "/data/", which matches no root
    // listed as /data.
    if (rest == "/")
        rest = {};
    if (mount.root == "/")
        return rest.empty() ? std::string_view("/") : rest;
    return rest.empty() ? mount.root : arena.copy(mount.root, rest);
}

std::string_view placeOf(const VisibleMount &mount, std::string_view dir, CallArena &arena)
{
    // The reverse of dirAt: root /data/var is cut from /data/var/lib, and /lib goes below the
    // point. The root must hold dir, since only its length is used for the cut.
    std::string_view rest = dir;
    if (mount.root != "/")
        rest = dir.substr(mount.root.size());
    else if (dir == "/")
        rest = {};
    return pathBelow(mount.point, rest, arena);
}

} // namespace quelt
