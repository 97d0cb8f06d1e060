/*
 * Runs a call again and again, failing its first allocation, then its second and so on, and
 * reports the rounds that gave a wrong result or left blocks behind. Both public entry points go
 * through sweep, which first needs one correct untouched call. Each round is made by callFailing,
 * judged by isProblem and put into words by describe. The sweep ends at the first round in which
 * no allocation was failed.
 */
#include "allocation_sweep.h"

#include <thread>

#include "allocation_watch.h"
#include "log_capture.h"

namespace quelt_test {

namespace {

// Both stay zero as the allowance unless a steady state is measured, so that one block left is
// then a problem.
struct Blocks {
    size_t c = 0;
    size_t cxx = 0;
};

struct WatchedCall {
    CallOutcome outcome;
    bool injected;
    Blocks left;
    bool overflowed;
};

// One call with its nth allocation failing (0: none), then, for a steady
// state, one untouched call that replaces what the first one left.
WatchedCall callFailing(const std::function<CallOutcome()> &call, unsigned nth,
                        Retained retained)
{
    clearLog();
    AllocationWatch watch;
    watch.failAllocation(nth);
    const CallOutcome outcome = call();
    // Read before the watch is set again below, so that it tells of the first call.
    const bool injected = watch.injected();
    if (retained == Retained::SteadyState) {
        watch.failAllocation(0);
        call();
    }
    clearLog();  // the records are the log's, not the call's
    return {outcome, injected, {watch.unfreed(), watch.unfreedNew()}, watch.overflowed()};
}

std::string describe(unsigned nth, const WatchedCall &c, const Blocks &allowed)
{
    std::string text = "allocation " + std::to_string(nth) + " failing:";
    if (c.outcome == CallOutcome::Wrong)
        text += " wrong result;";
    if (!c.injected && c.outcome != CallOutcome::Correct)
        text += " untouched call not correct;";
    if (c.left.c > allowed.c)
        text += " " + std::to_string(c.left.c - allowed.c) + " C blocks left;";
    if (c.left.cxx > allowed.cxx)
        text += " " + std::to_string(c.left.cxx - allowed.cxx) + " C++ blocks left;";
    if (c.overflowed)
        text += " too many live blocks to watch;";
    return text;
}

// Has to test the same conditions as describe, or a problem would be reported without its reason.
// With an allocation failed, an outcome other than Wrong passes; with none failed, only Correct
// does.
bool isProblem(const WatchedCall &c, const Blocks &allowed)
{
    return c.outcome == CallOutcome::Wrong || (!c.injected && c.outcome != CallOutcome::Correct) ||
           c.left.c > allowed.c || c.left.cxx > allowed.cxx || c.overflowed;
}

// Runs body on a new thread and waits for it.
template <typename Body>
auto onNewThread(Body body) -> decltype(body())
{
    // The result type must be default-constructible. An exception leaving body would end the
    // process, as it runs in a std::thread.
    decltype(body()) result{};
    std::thread([&] { result = body(); }).join();
    return result;
}

SweepReport sweep(const std::function<CallOutcome()> &call, Retained retained,
                  unsigned maxAllocations, bool newThreads)
{
    SweepReport report;
    // Whatever the libraries set up once, and the reference for the rest.
    clearLog();
    const CallOutcome untouched = newThreads ? onNewThread(call) : call();
    if (untouched != CallOutcome::Correct) {
        report.problems.push_back("the call is not correct even without failures");
        return report;
    }
    Blocks allowed;
    if (retained == Retained::SteadyState)
        allowed = callFailing(call, 0, retained).left;
    for (unsigned nth = 1; nth <= maxAllocations; ++nth) {
        // On a new thread the blocks are counted before the thread ends, so what its thread_local
        // destructors would free still counts as left.
        const WatchedCall c = newThreads ? onNewThread([&] { return callFailing(call, nth, retained); })
                                         : callFailing(call, nth, retained);
        if (isProblem(c, allowed) && report.problems.size() < 20)
            report.problems.push_back(describe(nth, c, allowed));
        // A call with 3 allocations is failed at nth 1, 2 and 3; at 4 nothing is injected, so
        // failedCalls is 3. With maxAllocations 3 that last round is not made and completed stays
        // false.
        if (!c.injected) {
            report.completed = true;
            break;
        }
        ++report.failedCalls;
    }
    return report;
}

} // namespace

std::string SweepReport::text() const
{
    std::string out = "failed calls " + std::to_string(failedCalls) + ", completed " +
                      (completed ? "1" : "0") + "\n";
    for (const std::string &problem : problems)
        out += problem + "\n";
    return out;
}

SweepReport failEachAllocation(const std::function<CallOutcome()> &call, Retained retained,
                               unsigned maxAllocations)
{
    return sweep(call, retained, maxAllocations, false);
}

SweepReport failEachAllocationOnNewThreads(const std::function<CallOutcome()> &call,
                                           unsigned maxAllocations)
{
    return sweep(call, Retained::Nothing, maxAllocations, true);
}

} // namespace quelt_test
