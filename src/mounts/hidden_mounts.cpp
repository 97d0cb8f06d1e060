// Mounts are found through their parents: one lookup per separator of each
// mount point, so the cost grows with the table, not with its square.
#include "mounts/hidden_mounts.h"

#include <cstddef>
#include <unordered_map>

#include "base/path_prefix.h"

namespace quelt {

namespace {

constexpr std::size_t kNone = static_cast<std::size_t>(-1);

using Indices = std::pmr::vector<std::size_t>;

// The index of the listed parent of each entry, or kNone.
Indices parentsOf(const std::pmr::vector<ListedMount> &listed, CallArena &arena)
{
    std::pmr::unordered_map<int, std::size_t> byId(listed.size(), arena.resource());
    for (std::size_t i = 0; i < listed.size(); ++i)
        byId.try_emplace(listed[i].id, i);
    Indices parents(listed.size(), kNone, arena.resource());
    for (std::size_t i = 0; i < listed.size(); ++i) {
        const auto found = byId.find(listed[i].parent);
        if (found != byId.end() && found->second != i)
            parents[i] = found->second;
    }
    return parents;
}

// Whether each entry is on top at its mount point: nothing is mounted on
// it there, and of those there that nothing is mounted on, it is listed
// last.
std::pmr::vector<bool> onTopAtTheirPoints(const std::pmr::vector<ListedMount> &listed,
                                          const Indices &parents, CallArena &arena)
{
    std::pmr::vector<bool> onTop(listed.size(), true, arena.resource());
    for (std::size_t i = 0; i < listed.size(); ++i) {
        if (parents[i] != kNone && listed[parents[i]].mountPoint == listed[i].mountPoint)
            onTop[parents[i]] = false;
    }
    std::pmr::unordered_map<std::string_view, std::size_t> last(listed.size(), arena.resource());
    for (std::size_t i = 0; i < listed.size(); ++i) {
        if (onTop[i])
            last.insert_or_assign(listed[i].mountPoint, i);
    }
    for (std::size_t i = 0; i < listed.size(); ++i)
        onTop[i] = onTop[i] && last.at(listed[i].mountPoint) == i;
    return onTop;
}

// Whether a mount on the same parent covers a directory above each entry's
// mount point.
std::pmr::vector<bool> coveredFromAbove(const std::pmr::vector<ListedMount> &listed,
                                        const Indices &parents, CallArena &arena)
{
    // mount point -> the parents of the mounts there
    std::pmr::unordered_multimap<std::string_view, int> siblings(listed.size(), arena.resource());
    for (std::size_t i = 0; i < listed.size(); ++i) {
        if (parents[i] != kNone)
            siblings.emplace(listed[i].mountPoint, listed[i].parent);
    }
    const auto sibling = [&siblings](std::string_view dir, int parent) {
        const auto [first, last] = siblings.equal_range(dir);
        for (auto it = first; it != last; ++it)
            if (it->second == parent)
                return true;
        return false;
    };
    std::pmr::vector<bool> covered(listed.size(), false, arena.resource());
    for (std::size_t i = 0; i < listed.size(); ++i) {
        const std::string_view point = listed[i].mountPoint;
        if (parents[i] == kNone || point.size() < 2 || point[0] != '/')
            continue;
        const int parent = listed[i].parent;
        covered[i] = sibling("/", parent) ||
                     findPrefixes(point, point.size() - 1, PrefixEnd::Separator,
                                  [&](std::string_view dir) {
                                      return !dir.empty() && sibling(dir, parent);
                                  });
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
    const std::pmr::vector<bool> onTop = onTopAtTheirPoints(listed, parents, arena);
    const std::pmr::vector<bool> covered = coveredFromAbove(listed, parents, arena);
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
