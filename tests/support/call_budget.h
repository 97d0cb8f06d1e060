// Sets the process-wide call budget of the normalization entry points, so
// that tests neither run out of it nor depend on how fast they run.
#ifndef QUELT_TEST_CALL_BUDGET_H
#define QUELT_TEST_CALL_BUDGET_H

#include <cstdint>
#include <mutex>

#include "normalize/rate_limiter.h"

namespace quelt_test {

// A full bucket, refilled from now on as usual.
inline void refillCallBudget()
{
    std::lock_guard<std::mutex> lock(quelt::callRateMutex);
    quelt::callRateBucket = {quelt::kBucketCapacity, quelt::monotonicNowNs()};
}

// Exactly `tokens` calls left, with no refill for an hour.
inline void freezeCallBudget(std::uint64_t tokens)
{
    constexpr std::int64_t kHourNs = 3'600'000'000'000;
    std::lock_guard<std::mutex> lock(quelt::callRateMutex);
    quelt::callRateBucket = {tokens, quelt::monotonicNowNs() + kHourNs};
}

// Gives the next test a full bucket whatever this one did to it.
struct CallBudgetGuard {
    CallBudgetGuard() { refillCallBudget(); }
    ~CallBudgetGuard() { refillCallBudget(); }
};

} // namespace quelt_test

#endif
