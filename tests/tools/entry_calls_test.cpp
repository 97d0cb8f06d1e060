// How quelt-normalize calls the library when its call budget is spent: it
// waits for the budget, and a refusal that does not pass ends all the same.
#include <gtest/gtest.h>

#include <chrono>
#include <mutex>

#include "call_budget.h"
#include "entry_calls.h"
#include "log_capture.h"

namespace {

const char kRateRefusal[] = "pathNormalize call rate limit exceeded, rejecting request";

size_t rateRefusals()
{
    size_t count = 0;
    for (const quelt_test::LogRecord &record : quelt_test::logRecords())
        count += record.message == kRateRefusal;
    return count;
}

// An empty bucket that gets its next token in 10 ms.
void emptyBucket()
{
    std::lock_guard<std::mutex> lock(quelt::callRateMutex);
    quelt::callRateBucket = {0, quelt::monotonicNowNs()};
}

class EntryCallsTest : public testing::Test {
protected:
    void SetUp() override { quelt_test::clearLog(); }
    quelt_test::CallBudgetGuard budget;
};

TEST_F(EntryCallsTest, AnEmptyBucketIsWaitedFor)
{
    emptyBucket();
    EXPECT_EQ(quelt_tool::normalizeOne("/var/tmp/x"), "/tmp/x");
    emptyBucket();
    EXPECT_EQ(quelt_tool::normalizeMany({"/var/opt/a", "b"}),
              (std::vector<std::string>{"/opt/a", "b"}));
    EXPECT_GE(rateRefusals(), 2u);  // each was refused before it waited
}

TEST_F(EntryCallsTest, ARefusalThatPersistsEnds)
{
    quelt_test::freezeCallBudget(0);  // no token for an hour
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(quelt_tool::normalizeOne("/x").has_value());
    EXPECT_FALSE(quelt_tool::normalizeMany({"/x", "/y"}).has_value());
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
    EXPECT_GT(rateRefusals(), 2u);  // it tried again before it gave up
}

} // namespace
