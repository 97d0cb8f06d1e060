/*
 * Carries path tables between owned strings and arena views through copyInOrder, so that each
 * result iterates as its source did.
 */
#include "base/path_tables.h"

namespace quelt {

ViewMap viewsOf(const PathMap &table, std::pmr::memory_resource *resource)
{
    ViewMap views(resource);
    copyInOrder(table, views, [](ViewMap &to, const PathMap::value_type &entry) {
        // These views point into the source's strings, so the source table must outlive the result
        // unchanged.
        to.emplace(entry.first, entry.second);
    });
    return views;
}

PathMap copiedOut(const ViewMap &table)
{
    PathMap copy;
    copyInOrder(table, copy, [](PathMap &to, const ViewMap::value_type &entry) {
        // Owned copies let the result outlive the arena.
        to.emplace(std::string(entry.first), std::string(entry.second));
    });
    return copy;
}

PathMap copiedOut(const TargetMap &table)
{
    PathMap copy;
    copyInOrder(table, copy, [](PathMap &to, const TargetMap::value_type &entry) {
        to.emplace(std::string(entry.first), std::string(entry.second.to));
    });
    return copy;
}

} // namespace quelt
