/*
 * Checks the token bucket that limits calls, first as plain arithmetic on a bucket and a given
 * clock reading, then through pathNormalize and checkCallRateLimit. The bucket gains one token per
 * 10 ms and holds at most 100. The later tests set the number of tokens with freezeCallBudget
 * before they call anything, because a refill during the run would make their counts depend on the
 * machine's speed.
 */
#include <gtest/gtest.h>

#include <cerrno>

#include <atomic>
#include <cstdlib>
#include <thread>
#include <vector>

#include "case_name.h"
#include "call_budget.h"
#include "normalize_calls.h"
#include "log_capture.h"
#include "normalize/rate_limiter.h"
#include "quelt_core.h"

namespace {

constexpr std::int64_t kLast = 5'000'000'000;  // an arbitrary clock reading

struct BucketCase {
    const char *name;
    std::uint64_t tokens;
    std::int64_t elapsedNs;
    bool taken;
    std::uint64_t tokensAfter;
    bool refilled;  // the last refill time moved to now
};

class TakeTokenTest : public testing::TestWithParam<BucketCase> {};

TEST_P(TakeTokenTest, RefillsWholePeriodsUpToTheCapacityThenTakesOne)
{
    const BucketCase &c = GetParam();
    quelt::TokenBucket bucket{c.tokens, kLast};
    const std::int64_t now = kLast + c.elapsedNs;
    EXPECT_EQ(quelt::takeToken(bucket, now), c.taken);
    EXPECT_EQ(bucket.tokens, c.tokensAfter);
    // A try that adds no token must leave the refill time alone. If it moved, a caller asking more
    // often than every 10 ms would never see a whole period pass.
    EXPECT_EQ(bucket.lastRefillNs, c.refilled ? now : kLast);
}

// 25 ms add two tokens, one is taken and one is left. An hour would add 360,000, but the cap of
// 100 leaves 99 after the take. A clock reading before the last refill adds nothing and does not
// move the refill time back.
INSTANTIATE_TEST_SUITE_P(
    Cases, TakeTokenTest,
    testing::Values(BucketCase{"empty_just_short_of_a_period", 0, 9'999'999, false, 0, false},
                    BucketCase{"empty_one_period", 0, 10'000'000, true, 0, true},
                    BucketCase{"empty_25ms_adds_two", 0, 25'000'000, true, 1, true},
                    BucketCase{"empty_no_time", 0, 0, false, 0, false},
                    BucketCase{"full_no_time", 100, 0, true, 99, false},
                    BucketCase{"long_idle_capped", 3, 3'600'000'000'000, true, 99, true},
                    BucketCase{"one_left", 1, 1, true, 0, false},
                    BucketCase{"clock_behind", 0, -20'000'000, false, 0, false}),
    quelt_test::CaseName());

TEST(TakeTokenTest, DropsTheRestOfAPeriodAndCountsTheNextFromTheRefill)
{
    quelt::TokenBucket bucket{0, kLast};
    ASSERT_TRUE(quelt::takeToken(bucket, kLast + 25'000'000));  // 2 added, 1 left
    ASSERT_TRUE(quelt::takeToken(bucket, kLast + 25'000'000));  // 0 left
    // Over 10 ms after the second whole period ended, but not yet 10 ms after
    // the refill: the 5 ms left over were dropped.
    EXPECT_FALSE(quelt::takeToken(bucket, kLast + 34'999'999));
    // Exactly 10 ms after the refill at 25 ms one token is added, and this call takes it.
    EXPECT_TRUE(quelt::takeToken(bucket, kLast + 35'000'000));
    EXPECT_EQ(bucket.tokens, 0u);
}

using CallRateLimitTest = quelt_test::EntryPointTest;

TEST_F(CallRateLimitTest, Refuses101stCallOfABurstWithTheDocumentedMessage)
{
    quelt_test::freezeCallBudget(100);
    for (int i = 0; i < 100; ++i) {
        char *result = pathNormalize("etc/hosts");
        ASSERT_NE(result, nullptr) << "call " << i;
        std::free(result);
    }
    // Drops the records of the accepted calls, so that the transcript below holds the refusal
    // alone.
    quelt_test::clearLog();
    errno = 0;
    EXPECT_EQ(pathNormalize("etc/hosts"), nullptr);
    EXPECT_EQ(errno, EAGAIN);  // the one refusal that passes
    EXPECT_EQ(quelt_test::logTranscript(),
              "2|pathNormalize|pathNormalize call rate limit exceeded, rejecting request\n");
}

TEST_F(CallRateLimitTest, RefusedArgumentsSpendTheirTokenToo)
{
    // The null and the empty path use up both tokens, so the third call is refused although its
    // argument is valid.
    quelt_test::freezeCallBudget(2);
    EXPECT_EQ(pathNormalize(nullptr), nullptr);
    EXPECT_EQ(pathNormalize(""), nullptr);
    EXPECT_EQ(pathNormalize("etc/hosts"), nullptr);
    EXPECT_EQ(quelt_test::logTranscript(),
              "3|pathNormalize|input path is invalid (null or empty)\n"
              "3|pathNormalize|input path is invalid (null or empty)\n"
              "2|pathNormalize|pathNormalize call rate limit exceeded, rejecting request\n");
}

TEST_F(CallRateLimitTest, ThreadsShareOneBucket)
{
    // 4000 tries compete for 100 tokens. A token handed out twice would push the count above 100.
    quelt_test::freezeCallBudget(100);
    std::atomic<int> taken{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([&taken] {
            for (int i = 0; i < 500; ++i)
                taken += quelt::checkCallRateLimit() ? 1 : 0;
        });
    }
    for (std::thread &thread : threads)
        thread.join();
    EXPECT_EQ(taken.load(), 100);
}

} // namespace
