// How many pages one call of a function faults in: the minor faults the
// process takes over a number of calls, per call (getrusage), once a call
// has warmed the process up. A call whose memory the allocator keeps takes
// none; one whose memory goes back to the system faults it in every time.
#ifndef QUELT_BENCH_PAGE_FAULTS_H
#define QUELT_BENCH_PAGE_FAULTS_H

#include <functional>

namespace quelt_bench {

// The mean minor faults of one call of body over calls calls, made after
// one more that is not counted; -1 when they cannot be counted.
double minorFaultsPerCall(const std::function<void()> &body, int calls);

} // namespace quelt_bench

#endif
