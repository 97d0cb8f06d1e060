// How many system calls one call of a function makes, counted by tracing
// a child process that makes it: no estimate, and nothing in the library
// that counts.
#ifndef QUELT_BENCH_SYSTEM_CALLS_H
#define QUELT_BENCH_SYSTEM_CALLS_H

#include <cstddef>
#include <functional>

namespace quelt_bench {

struct SystemCalls {
    long total = -1;      // -1: they could not be counted
    long readlinks = -1;  // readlink() and readlinkat()
};

// The system calls of one call of body, in a child that has made the call
// once before (so that nothing is counted that only a first call does),
// less those of the tracing itself.
SystemCalls countSystemCalls(const std::function<void()> &body);

} // namespace quelt_bench

#endif
