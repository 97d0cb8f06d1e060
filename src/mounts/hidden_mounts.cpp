// Mounts are found through their parents: one lookup per separator of each
// mount point, so the cost grows with the table, not with its square.
#include "mounts/hidden_mounts.h"

#include <cstddef>

#include "base/flat_map.h"
#include "base/path_prefix.h"
#include "base/text_hash.h"

namespace quelt {

namespace {

constexpr std::size_t kNone = static_cast<std::size_t>(-1);

using Indices = std::pmr::vector<std::size_t>;

struct IdHash {
    std::size_t operator()(int id) const { return mixedBits(static_cast<unsigned>(id)); }
};

// The index of the listed parent of each entry, or kNone.
Indices parentsOf(const std::pmr::vector<ListedMount> &listed, CallArena &arena)
{
    FlatMap<int, std::size_t, IdHash> byId(listed.size(), arena.resource());
    for (std::size_t i = 0; i < listed.size(); ++i)
        byId.tryEmplace(listed[i].id, i);
    Indices parents(listed.size(), kNone, arena.resource());
    for (std::size_t i = 0; i < listed.size(); ++i) {
        const std::size_t *found = byId.find(listed[i].parent);
        if (found != nullptr && *found != i)
            parents[i] = *found;
    }
    return parents;
}

// The entries at each mount point, the one listed last first.
class MountPoints {
public:
    MountPoints(const std::pmr::vector<ListedMount> &listed, CallArena &arena)
        : latest_(listed.size(), arena.resource()), before_(listed.size(), kNone, arena.resource())
    {
        for (std::size_t i = 0; i < listed.size(); ++i) {
            const auto [latest, added] = latest_.tryEmplace(listed[i].mountPoint, i);
            if (!added) {
                before_[i] = *latest;
                *latest = i;
            }
        }
    }

    // The latest entry at point, or kNone; then the one listed before it.
    std::size_t latest(std::string_view point) const
    {
        const std::size_t *found = latest_.find(point);
        return found == nullptr ? kNone : *found;
    }
    std::size_t before(std::size_t i) const { return before_[i]; }

    template <typename Visit>
    void forEachPoint(Visit visit) const
    {
        latest_.forEach([&](std::string_view, std::size_t latest) { visit(latest); });
    }

private:
    FlatMap<std::string_view, std::size_t, TextHash> latest_;
    Indices before_;
};

// Whether each entry is on top at its mount point: nothing is mounted on
// it there, and of those there that nothing is mounted on, it is listed
// last.
std::pmr::vector<bool> onTopAtTheirPoints(const std::pmr::vector<ListedMount> &listed,
                                          const Indices &parents, const MountPoints &points,
                                          CallArena &arena)
{
    std::pmr::vector<bool> free(listed.size(), true, arena.resource());
    for (std::size_t i = 0; i < listed.size(); ++i) {
        if (parents[i] != kNone && listed[parents[i]].mountPoint == listed[i].mountPoint)
            free[parents[i]] = false;
    }
    std::pmr::vector<bool> onTop(listed.size(), false, arena.resource());
    points.forEachPoint([&](std::size_t latest) {
        for (std::size_t i = latest; i != kNone; i = points.before(i)) {
            if (free[i]) {
                onTop[i] = true;
                return;
            }
        }
    });
    return onTop;
}

// Whether a mount on the same parent covers a directory above each entry's
// mount point.
std::pmr::vector<bool> coveredFromAbove(const std::pmr::vector<ListedMount> &listed,
                                        const Indices &parents, const MountPoints &points,
                                        CallArena &arena)
{
    std::pmr::vector<bool> covered(listed.size(), false, arena.resource());
    for (std::size_t i = 0; i < listed.size(); ++i) {
        const std::string_view point = listed[i].mountPoint;
        if (parents[i] == kNone || point.size() < 2 || point[0] != '/')
            continue;
        const auto sibling = [&](std::string_view dir) {
            if (dir.empty())
                return false;
            for (std::size_t j = points.latest(dir); j != kNone; j = points.before(j))
                if (listed[j].parent == listed[i].parent)
                    return true;
            return false;
        };
        covered[i] =
            sibling("/") || findPrefixes(point, point.size() - 1, PrefixEnd::Separator, sibling);
    }
    return covered;
}

} // namespace

// An entry's mount point is reached when no sibling covers it from above
// and the mount it is on is reached there: at the same mount point (one of
// a stack) the parent's point must be reached, below it the parent must be
// visible. It is visible when its point is reached and it is on top there.
// Each chain of parents is walked once; a loop of parents hides nothing.
std::pmr::vector<bool> hiddenMounts(const std::pmr::vector<ListedMount> &listed,
                                    CallArena &arena)
{
    const Indices parents = parentsOf(listed, arena);
    const MountPoints points(listed, arena);
    const std::pmr::vector<bool> onTop = onTopAtTheirPoints(listed, parents, points, arena);
    const std::pmr::vector<bool> covered = coveredFromAbove(listed, parents, points, arena);
    enum : unsigned char { kOpen, kOnTheWay, kSettled };
    std::pmr::vector<unsigned char> state(listed.size(), kOpen, arena.resource());
    std::pmr::vector<bool> reached(listed.size(), false, arena.resource());
    std::pmr::vector<bool> hidden(listed.size(), false, arena.resource());
    Indices chain(arena.resource());
    for (std::size_t start = 0; start < listed.size(); ++start) {
        chain.clear();
        std::size_t at = start;
        while (at != kNone && state[at] == kOpen) {
            state[at] = kOnTheWay;
            chain.push_back(at);
            at = parents[at];
        }
        for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
            const std::size_t i = *it;
            const std::size_t parent = parents[i];
            bool parentReaches = true;
            if (parent != kNone && state[parent] == kSettled)
                parentReaches = listed[parent].mountPoint == listed[i].mountPoint
                                    ? reached[parent]
                                    : !hidden[parent];
            reached[i] = !covered[i] && parentReaches;
            hidden[i] = !(reached[i] && onTop[i]);
            state[i] = kSettled;
        }
    }
    return hidden;
}

} // namespace quelt
