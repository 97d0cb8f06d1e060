// What a process keeps resident once many of its threads have called: the
// memory a call leaves behind for the next one, per thread or for the
// process. Measured in a child forked for it, so that every thread count
// starts from the same process.
#ifndef QUELT_BENCH_THREAD_MEMORY_H
#define QUELT_BENCH_THREAD_MEMORY_H

#include <functional>

namespace quelt_bench {

struct ThreadMemory {
    long startKiB = -1;     // VmRSS of the child before its threads start
    long residentKiB = -1;  // VmRSS while the threads wait after their calls
    long peakKiB = -1;      // VmHWM: the most resident at any time
};

// In a child forked now: threads threads are started, then, released at
// once, each makes calls calls of body and waits; the child's resident
// memory is read while all of them wait. -1 values when the child failed.
ThreadMemory memoryWithThreads(const std::function<void()> &body, unsigned threads,
                               unsigned calls);

} // namespace quelt_bench

#endif
