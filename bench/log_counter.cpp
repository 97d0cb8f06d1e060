/*
 * Defines quelt_log_v2 so that a log call only raises its level's counter; levels outside 0 to 3
 * are dropped and read as 0.
 */
#include "log_counter.h"

#include <atomic>

namespace {

std::atomic<std::size_t> g_records[4];

} // namespace

extern "C" void quelt_log_v2(int level, int, const void *, const void *, const char *, int,
                             const char *, ...)
{
    if (level >= 0 && level < 4)
        g_records[level].fetch_add(1, std::memory_order_relaxed);
}

namespace quelt_bench {

std::size_t logRecords(int level)
{
    return level >= 0 && level < 4 ? g_records[level].load() : 0;
}

} // namespace quelt_bench
