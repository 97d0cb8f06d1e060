/*
 * Converts between owning tables and arena tables of views. viewsOf copies no text, so its
 * argument must outlive the result; copiedOut copies the texts, so its result may outlive the
 * arena.
 */
#include "base/path_tables.h"

namespace quelt {

ViewMap viewsOf(const PathMap &table, std::pmr::memory_resource *resource)
{
    // Enough buckets from the start to avoid rehashing.
    ViewMap views(table.size(), resource);
    for (const auto &[key, value] : table)
        views.emplace(key, value);
    return views;
}

PathMap copiedOut(const ViewMap &table)
{
    PathMap copy(table.size());
    for (const auto &[key, value] : table)
        copy.emplace(std::string(key), std::string(value));
    return copy;
}

PathMap copiedOut(const TargetMap &table)
{
    PathMap copy(table.size());
    for (const auto &[key, target] : table)
        copy.emplace(std::string(key), std::string(target.to));
    return copy;
}

} // namespace quelt
