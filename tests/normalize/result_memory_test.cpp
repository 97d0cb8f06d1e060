#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "allocation_watch.h"
#include "call_budget.h"
#include "normalize_log.h"
#include "normalize/path_result.h"
#include "quelt_core.h"

namespace {

class PathResultMemoryTest : public testing::Test {
protected:
    void SetUp() override { quelt_test::clearLog(); }
    quelt_test::CallBudgetGuard budget;
};

TEST_F(PathResultMemoryTest, AnEmptyNormalizedPathIsRefused)
{
    QUELT_REQUIRE_ALLOCATION_WATCH();
    quelt_test::AllocationWatch watch;
    EXPECT_EQ(quelt::copyResultPath("/from", ""), nullptr);
    EXPECT_EQ(watch.unfreed(), 0u);
    EXPECT_EQ(quelt_test::logTranscript(), "3|pathNormalize|result length is 0,  /from\n");
}

TEST_F(PathResultMemoryTest, AnOverlongNormalizedPathIsHandedOutWhole)
{
    const std::string normalized = "/" + std::string(6000, 'x');
    char *result = quelt::copyResultPath("/short", normalized);
    ASSERT_NE(result, nullptr);
    EXPECT_EQ(std::strlen(result), normalized.size());
    EXPECT_EQ(std::string(result), normalized);
    std::free(result);
    EXPECT_EQ(quelt_test::logTranscript(), "1|pathNormalize|return path : " + normalized + "\n");
}

TEST_F(PathResultMemoryTest, NoMemoryForTheResultGivesNull)
{
    QUELT_REQUIRE_ALLOCATION_WATCH();
    quelt_test::AllocationWatch watch;
    watch.failMalloc(1);  // a relative path reaches no mount table: the result buffer
    EXPECT_EQ(pathNormalize("etc/hosts"), nullptr);
    EXPECT_EQ(watch.unfreed(), 0u);
    EXPECT_EQ(quelt_test::transcriptOf("pathNormalize"),
              "1|pathNormalize|input path : etc/hosts\n"
              "3|pathNormalize|malloc failed.\n");
}

TEST_F(PathResultMemoryTest, ExhaustionBeforeTheEngineIsCaughtToo)
{
    QUELT_REQUIRE_ALLOCATION_WATCH();
    const std::string path = "/a/path/longer/than/a/short/string";
    quelt_test::AllocationWatch watch;
    watch.failNew(1);  // the copy of the path for the dot-component check
    EXPECT_EQ(pathNormalize(path.c_str()), nullptr);
    EXPECT_EQ(watch.unfreed(), 0u);
    EXPECT_EQ(quelt_test::transcriptOf("pathNormalize"),
              "3|pathNormalize|pathNormalize: catch std exception, error: std::bad_alloc, "
              "input path: " + path + "\n");
}

TEST_F(PathResultMemoryTest, AcceptedPathsLeaveOnlyTheCallersBuffer)
{
    QUELT_REQUIRE_ALLOCATION_WATCH();
    std::free(pathNormalize("/tmproot/etc"));  // whatever libraries set up once
    quelt_test::AllocationWatch watch;
    char *result = pathNormalize("/tmproot/etc");
    ASSERT_NE(result, nullptr);
    EXPECT_EQ(watch.unfreed(), 1u);
    std::free(result);
    EXPECT_EQ(watch.unfreed(), 0u);
    EXPECT_FALSE(watch.overflowed());
}

} // namespace
