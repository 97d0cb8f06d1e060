// The most heap memory that a stretch of code holds at once beyond what was
// held when it began. The program replaces malloc and its kin to count it.
#ifndef QUELT_BENCH_HEAP_PEAK_H
#define QUELT_BENCH_HEAP_PEAK_H

#include <cstddef>

namespace quelt_bench {

// Counts from now, on every thread; one measurement at a time.
void startHeapPeak();

// Stops counting; the peak of live bytes allocated since the start, less
// those freed since (blocks as the allocator sized them).
std::size_t stopHeapPeak();

} // namespace quelt_bench

#endif
