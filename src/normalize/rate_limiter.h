// The process-wide token bucket shared by the normalization entry points.
#ifndef QUELT_NORMALIZE_RATE_LIMITER_H
#define QUELT_NORMALIZE_RATE_LIMITER_H

#include <cstdint>
#include <mutex>

namespace quelt {

constexpr std::uint64_t kBucketCapacity = 100;
constexpr std::int64_t kRefillPeriodNs = 10'000'000;

struct TokenBucket {
    std::uint64_t tokens;
    std::int64_t lastRefillNs;
};

// Refills the bucket for the time passed up to nowNs and takes one token;
// false, with nothing changed, when none is left.
bool takeToken(TokenBucket &bucket, std::int64_t nowNs);

// The monotonic clock, in nanoseconds.
std::int64_t monotonicNowNs();

// The one bucket of the process and the mutex that guards it. It starts
// full; its last refill time is stored when the library is loaded.
extern std::mutex callRateMutex;
extern TokenBucket callRateBucket;

// Takes a token from the process-wide bucket. Throws std::system_error when
// the limiter's mutex cannot be locked.
bool checkCallRateLimit();

} // namespace quelt

#endif
