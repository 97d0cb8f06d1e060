// Memory exhaustion at every allocation of a call: the call is made with its
// first allocation failing, then with its second, and so on, until a call
// makes fewer allocations than the one to fail and so completes untouched.
#ifndef QUELT_TEST_ALLOCATION_SWEEP_H
#define QUELT_TEST_ALLOCATION_SWEEP_H

#include <functional>
#include <string>
#include <vector>

#include "allocation_watch.h"

namespace quelt_test {

// What one call gave, judged by the test without allocating: a call runs
// with an allocation about to fail, so the judging must allocate nothing.
enum class CallOutcome {
    Failed,   // the entry point's failure value
    Correct,  // the result a call without any failure gives
    Wrong,    // anything else
};

// What an untouched call may leave allocated.
enum class Retained {
    Nothing,
    // Blocks that the C library keeps between calls and replaces on the
    // next one, as setlocale() does with the names of the locale it set:
    // each call, failed or not, may leave as many as an untouched call
    // leaves, once the next call has replaced them.
    SteadyState,
};

struct SweepReport {
    unsigned failedCalls = 0;  // calls that met a failing allocation
    bool completed = false;    // the sweep ended with an untouched call
    std::vector<std::string> problems;

    // A sweep that failed no call proves nothing, unless the build hides
    // the C library's allocations from the watch.
    bool clean() const
    {
        return completed && problems.empty() && (failedCalls > 0 || !allocationWatchSeesCLibrary());
    }
    // "failed calls N, completed 0|1", then one line per problem: for
    // handing the report out of a child process.
    std::string text() const;
};

// Runs call once untouched, then for k = 1, 2, ... with the kth allocation
// failing. call makes one entry point call, judges its result, and
// releases what the entry point handed out. A problem is a wrong result, a
// block left allocated once the call is over, or an untouched call that is
// not correct. Log records written during each call are dropped with it.
SweepReport failEachAllocation(const std::function<CallOutcome()> &call,
                               Retained retained = Retained::Nothing,
                               unsigned maxAllocations = 200000);

// The same with every call, the untouched ones too, made on a thread of its
// own that has called nothing before: the first call of a thread, with
// whatever it sets up for the thread, fails as cleanly as any other, and
// what a thread's call leaves allocated counts, however the thread would
// keep it.
SweepReport failEachAllocationOnNewThreads(const std::function<CallOutcome()> &call,
                                           unsigned maxAllocations = 200000);

} // namespace quelt_test

#endif
