#include "normalize/rate_limiter.h"

#include <algorithm>
#include <atomic>
#include <chrono>

#include <pthread.h>

namespace quelt {

bool takeToken(TokenBucket &bucket, std::int64_t nowNs)
{
    const std::int64_t elapsed = nowNs - bucket.lastRefillNs;
    if (elapsed >= kRefillPeriodNs) {
        // Whole periods only; the rest of elapsed is dropped, and the next
        // refill counts from now.
        const auto periods = static_cast<std::uint64_t>(elapsed / kRefillPeriodNs);
        bucket.tokens = std::min(bucket.tokens + periods, kBucketCapacity);
        bucket.lastRefillNs = nowNs;
    }
    if (bucket.tokens == 0)
        return false;
    --bucket.tokens;
    return true;
}

std::int64_t monotonicNowNs()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

std::mutex callRateMutex;
TokenBucket callRateBucket = {kBucketCapacity, 0};

namespace {

// fork() copies the mutex as it is: held, when another thread was taking a
// token, by a thread that the child does not have. The forking thread holds
// it across fork() instead, and each side lets it go, so that a child's
// first call finds it free and the bucket as the parent left it.
// Several threads may fork at once: the C library runs their handlers side
// by side, and a second forking thread waits in its prepare handler until
// the first lets go in its parent handler. So the holder is told by its
// thread, and the holder clears it before it unlocks: a flag shared by all
// forks would be cleared by one thread after the next had set it, and that
// next one's parent would keep the lock for ever.
// Through pthreads, which report a failure instead of throwing it: one side
// lets go only what its own thread took.
std::atomic<pthread_t> forkingHolder{pthread_t()};
std::atomic<bool> forkingHeld{false};

void lockForFork() noexcept
{
    if (pthread_mutex_lock(callRateMutex.native_handle()) != 0)
        return;
    forkingHolder.store(pthread_self());
    forkingHeld.store(true);
}

// In the parent and in the child alike the thread that forked runs this,
// and the child's one thread is the same thread as the parent's forking one.
void unlockAfterFork() noexcept
{
    if (!forkingHeld.load() || !pthread_equal(forkingHolder.load(), pthread_self()))
        return;
    forkingHeld.store(false);
    pthread_mutex_unlock(callRateMutex.native_handle());
}

// Runs once when the library is loaded: the full bucket counts from then.
// The fork handlers go when the library is unloaded.
struct LoadTimeRefill {
    LoadTimeRefill()
    {
        callRateBucket.lastRefillNs = monotonicNowNs();
        pthread_atfork(lockForFork, unlockAfterFork, unlockAfterFork);
    }
};
const LoadTimeRefill loadTimeRefill;

} // namespace

bool checkCallRateLimit()
{
    // std::mutex::lock throws std::system_error with the lock call's error
    // number; no token is taken then.
    std::lock_guard<std::mutex> lock(callRateMutex);
    return takeToken(callRateBucket, monotonicNowNs());
}

} // namespace quelt
