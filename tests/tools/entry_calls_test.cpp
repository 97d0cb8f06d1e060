// How quelt-normalize calls the library when its call budget is spent: it
// waits for the budget, and a refusal that does not pass ends all the same.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>
#include <vector>
#include <mutex>

#include "call_budget.h"
#include "entry_calls.h"
#include "log_capture.h"

namespace {

const char kRateRefusal[] = "pathNormalize call rate limit exceeded, rejecting request";

size_t recordsSaying(const std::string &message)
{
    size_t count = 0;
    for (const quelt_test::LogRecord &record : quelt_test::logRecords())
        count += record.message == message;
    return count;
}

size_t rateRefusals()
{
    return recordsSaying(kRateRefusal);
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
    EXPECT_EQ(quelt_tool::normalizeOne("/var/tmp/x"), "/var/tmp/x");  // no fold on the host
    emptyBucket();
    EXPECT_EQ(quelt_tool::normalizeMany({"/var/opt/a", "b"}),
              (std::vector<std::string>{"/var/opt/a", "b"}));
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

// Only a refusal for want of budget (errno EAGAIN) is worth another call:
// the library refuses any other again, so each is made once.
TEST_F(EntryCallsTest, OtherRefusalsAreNotTriedAgain)
{
    const struct {
        const char *name;
        std::function<bool()> refused;
        std::string record;
    } cases[] = {
        {"empty path", [] { return !quelt_tool::normalizeOne("").has_value(); },
         "input path is invalid (null or empty)"},
        {"dot component", [] { return !quelt_tool::normalizeOne("/a/../b").has_value(); },
         "input path contains dot components (. or ..), returning original path: /a/../b"},
        {"too long", [] { return !quelt_tool::normalizeOne("/" + std::string(4095, 'x')); },
         "input path is too long: /" + std::string(4095, 'x')},
        {"batch too large",
         [] {
             int error = -1;
             const bool refused =
                 !quelt_tool::normalizeMany(std::vector<std::string>(1001, "/x"), &error);
             return refused && error == 0;  // no mount table problem
         },
         "input paths count 1001 exceeds maximum allowed 1000"},
    };
    for (const auto &c : cases) {
        quelt_test::clearLog();
        EXPECT_TRUE(c.refused()) << c.name;
        EXPECT_EQ(recordsSaying(c.record), 1u) << c.name;
        EXPECT_EQ(rateRefusals(), 0u) << c.name;
    }
}

} // namespace
