// The program's stand-in for the framework's logging library: it counts the
// records by level and writes none, so that logging costs the measured
// calls nothing.
#ifndef QUELT_BENCH_LOG_COUNTER_H
#define QUELT_BENCH_LOG_COUNTER_H

#include <cstddef>

namespace quelt_bench {

// Records of the level (0 to 3) written since the program started.
std::size_t logRecords(int level);

} // namespace quelt_bench

#endif
