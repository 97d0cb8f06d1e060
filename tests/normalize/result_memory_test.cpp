/*
 * Checks who owns the memory behind path and batch results, and that a call which answers null
 * leaves nothing allocated. Some tests hand chosen normalized strings straight to the copy step
 * (copyResultPath, copyBatchResult), others go through pathNormalize and batchPathNormalize. An
 * AllocationWatch counts the blocks not yet freed and can make a chosen allocation fail. Null
 * alone does not tell which step gave up, so the failing cases also compare the log.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "case_name.h"
#include "allocation_watch.h"
#include "call_budget.h"
#include "normalize_calls.h"
#include "normalize/batch_result.h"
#include "normalize/path_result.h"
#include "normalize_log.h"
#include "quelt_core.h"

namespace {

using PathResultMemoryTest = quelt_test::EntryPointTest;

TEST_F(PathResultMemoryTest, AnEmptyNormalizedPathIsRefused)
{
    QUELT_REQUIRE_ALLOCATION_WATCH();
    quelt_test::AllocationWatch watch;
    EXPECT_EQ(quelt::copyResultPath("/from", ""), nullptr);
    EXPECT_EQ(watch.unfreed(), 0u);
    // A transcript line is the record's level, the logging function and the message, joined by
    // bars.
    EXPECT_EQ(quelt_test::logTranscript(), "3|pathNormalize|result length is 0,  /from\n");
}

TEST_F(PathResultMemoryTest, AnOverlongNormalizedPathIsHandedOutWhole)
{
    // The slash and 6000 letters make 6001 characters, beyond Linux's PATH_MAX of 4096, so a
    // result cut to a buffer of that size fails the length check below.
    const std::string normalized = "/" + std::string(6000, 'x');
    char *result = quelt::copyResultPath("/short", normalized);
    ASSERT_NE(result, nullptr);
    EXPECT_EQ(std::strlen(result), normalized.size());
    EXPECT_EQ(std::string(result), normalized);
    // The caller owns the result and must give it back with free(), not delete[].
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
    // These 34 characters do not fit inside a std::string object, so copying the path has to call
    // new. A short path would be stored in place, and the failure armed below would hit some later
    // allocation or none. The string is built before the watch, so its own block is neither failed
    // nor counted.
    const std::string path = "/a/path/longer/than/a/short/string";
    quelt_test::AllocationWatch watch;
    watch.failNew(1);  // the copy of the path for the dot-component check
    // The std::bad_alloc must end inside the entry point: the caller sees null and the log has the
    // exception's text.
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
    // The one block left is the returned string; anything more is a leak of the call itself.
    EXPECT_EQ(watch.unfreed(), 1u);
    std::free(result);
    EXPECT_EQ(watch.unfreed(), 0u);
    EXPECT_FALSE(watch.overflowed());
}

using BatchResultMemoryTest = quelt_test::EntryPointTest;

TEST_F(BatchResultMemoryTest, AnEmptyNormalizedPathFreesEveryStringAlreadyCopied)
{
    QUELT_REQUIRE_ALLOCATION_WATCH();
    quelt_test::AllocationWatch watch;
    // The empty string stands third, so the record, the array and the copies of "/a" and "/b"
    // already exist and all four blocks must go. "/d" is never reached, which is why the log ends
    // at index 2.
    EXPECT_EQ(quelt::copyBatchResult({"/a", "/b", "", "/d"}), nullptr);
    EXPECT_EQ(watch.unfreed(), 0u);
    EXPECT_EQ(quelt_test::logTranscript(),
              "0|batchPathNormalize|the 0-th normalized path: /a\n"
              "0|batchPathNormalize|the 1-th normalized path: /b\n"
              "3|batchPathNormalize|the 2-th normalized path is empty\n");
}

// One point at which memory runs out while a batch result is built. The string of index n is
// malloc number 3 + n.
struct ExhaustionCase {
    const char *name;
    unsigned failingMalloc;  // 1: the record, 2: the array, 3 on: the paths
    std::string log;
};

class BatchExhaustionTest : public BatchResultMemoryTest,
                            public testing::WithParamInterface<ExhaustionCase> {};

TEST_P(BatchExhaustionTest, ReleasesWhatWasBuiltWhenMemoryRunsOut)
{
    QUELT_REQUIRE_ALLOCATION_WATCH();
    quelt_test::AllocationWatch watch;
    watch.failMalloc(GetParam().failingMalloc);
    // Calling the copy step directly makes the record the first malloc counted.
    EXPECT_EQ(quelt::copyBatchResult({"/a", "/bb", "/ccc"}), nullptr);
    EXPECT_EQ(watch.unfreed(), 0u);
    EXPECT_EQ(quelt_test::logTranscript(), GetParam().log);
}

// Case "second_path" fails malloc 4: the record, the array and "/a" came before it, so "/a" is
// already logged and the failure names index 1. Its length of 4 is "/bb" plus the terminating NUL.
// The count of 3 in case "array" is the number of paths passed in.
INSTANTIATE_TEST_SUITE_P(
    Cases, BatchExhaustionTest,
    testing::Values(
        ExhaustionCase{"record", 1, "3|batchPathNormalize|malloc failed for path_normalize_result_t\n"},
        ExhaustionCase{"array", 2, "3|batchPathNormalize|malloc failed for paths array, count: 3\n"},
        ExhaustionCase{"second_path", 4,
                       "0|batchPathNormalize|the 0-th normalized path: /a\n"
                       "3|batchPathNormalize|malloc failed for the 1-th normalized path, length: 4\n"}),
    quelt_test::CaseName());

TEST_F(BatchResultMemoryTest, AnOverlongNormalizedPathIsStoredWhole)
{
    // Each string needs its own size: 2 characters are followed by 6001, and both must come back
    // whole and in order.
    const std::string normalized = "/" + std::string(6000, 'x');
    EXPECT_EQ(quelt_test::takeBatch(quelt::copyBatchResult({"/a", normalized})),
              (std::vector<std::string>{"/a", normalized}));
}

TEST_F(BatchResultMemoryTest, ExhaustionWhileTheInputsAreCopiedIsCaught)
{
    QUELT_REQUIRE_ALLOCATION_WATCH();
    quelt_test::BatchInput input(quelt_test::BatchEntries(1000, std::string("p")));
    quelt_test::AllocationWatch watch;
    // Choosing the allocation by size rather than by number hits the block for 1000 strings
    // however many smaller ones come before it. The test's own input is built before the watch and
    // stays out of its reach.
    watch.failNewOfAtLeast(1000 * sizeof(std::string));  // room for the copied inputs
    EXPECT_EQ(batchPathNormalize(input.data(), input.size()), nullptr);
    EXPECT_EQ(watch.unfreed(), 0u);
    EXPECT_EQ(quelt_test::transcriptOf("batchPathNormalize"),
              "1|batchPathNormalize|start batch path normalize, total count: 1000\n"
              "3|batchPathNormalize|catch std exception, error: std::bad_alloc, input count: 1000\n");
}

// A record as the library builds it, with `entries` (nullopt: NULL) copied.
path_normalize_result_t *newRecord(const quelt_test::BatchEntries &entries, bool withArray)
{
    auto *record = static_cast<path_normalize_result_t *>(std::malloc(sizeof(path_normalize_result_t)));
    // The count is set even when no array follows, so a record can claim two paths and have
    // nowhere to look for them.
    record->count = entries.size();
    record->paths = nullptr;
    if (!withArray)
        return record;
    record->paths = static_cast<char **>(std::malloc(entries.size() * sizeof(char *)));
    for (size_t i = 0; i < entries.size(); ++i)
        record->paths[i] = entries[i] ? strdup(entries[i]->c_str()) : nullptr;
    return record;
}

TEST_F(BatchResultMemoryTest, FreeBatchPathNormalizeTakesWhatARefusedBatchLeavesBehind)
{
    QUELT_REQUIRE_ALLOCATION_WATCH();
    quelt_test::AllocationWatch watch;
    freeBatchPathNormalize(nullptr);
    // Here count is 2 and paths is null, so the release has to test the array before walking it.
    freeBatchPathNormalize(newRecord({"/a", "/b"}, false));
    // Null slots lie between real strings: a release that stopped at the first null would leak
    // "/c".
    freeBatchPathNormalize(newRecord({"/a", std::nullopt, "/c", std::nullopt}, true));
    freeBatchPathNormalize(newRecord({std::nullopt, std::nullopt}, true));
    EXPECT_EQ(watch.unfreed(), 0u);
    EXPECT_FALSE(watch.overflowed());
}

TEST_F(BatchResultMemoryTest, AcceptedBatchesLeaveOnlyTheCallersRecord)
{
    QUELT_REQUIRE_ALLOCATION_WATCH();
    quelt_test::BatchInput input({"/tmproot/etc", "etc/hosts", "/"});
    freeBatchPathNormalize(batchPathNormalize(input.data(), input.size()));  // one-time set-up
    quelt_test::AllocationWatch watch;
    path_normalize_result_t *result = batchPathNormalize(input.data(), input.size());
    ASSERT_NE(result, nullptr);
    // The record, the array and one string for each input: 2 + 3 = 5 blocks, all released by the
    // one call below.
    EXPECT_EQ(watch.unfreed(), 2u + input.size());
    freeBatchPathNormalize(result);
    EXPECT_EQ(watch.unfreed(), 0u);
    EXPECT_FALSE(watch.overflowed());
}

} // namespace
