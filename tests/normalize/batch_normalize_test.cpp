#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "case_name.h"
#include "call_budget.h"
#include "image_boots.h"
#include "normalize_calls.h"
#include "mount_sandbox.h"
#include "normalize_log.h"
#include "quelt_core.h"

namespace {

using quelt_test::BatchEntries;
using quelt_test::normalizeBatch;
using Paths = std::vector<std::string>;

// One record as the transcript shows it, for example "3|batchPathNormalize|input paths count is 0"
// and a newline.
std::string line(int level, const std::string &message)
{
    return std::to_string(level) + "|batchPathNormalize|" + message + "\n";
}

std::string started(size_t count)
{
    return line(1, "start batch path normalize, total count: " + std::to_string(count));
}

// Indexes count from zero and always take "-th", so the third entry is "the 2-th".
std::string accepted(size_t i, const std::string &path)
{
    return line(1, "the " + std::to_string(i) + "-th input path: " + path);
}

// The whole log of a batch that succeeds.
std::string succeededLog(const Paths &inputs, const Paths &results)
{
    // The order matters: the start record, one per input, one per result, then the closing count.
    // Result records have level 0, the others level 1.
    std::string log = started(inputs.size());
    for (size_t i = 0; i < inputs.size(); ++i)
        log += accepted(i, inputs[i]);
    for (size_t j = 0; j < results.size(); ++j)
        log += line(0, "the " + std::to_string(j) + "-th normalized path: " + results[j]);
    return log + line(1, "batch path normalize success, total count: " +
                             std::to_string(inputs.size()));
}

// Turns plain strings into optional entries. A null pointer in the batch can only be written as
// std::nullopt, so cases that need one build BatchEntries directly.
BatchEntries entriesOf(const Paths &paths)
{
    return BatchEntries(paths.begin(), paths.end());
}

using BatchNormalizeTest = quelt_test::EntryPointTest;

struct RefusalCase {
    const char *name;
    BatchEntries entries;
    std::string log;
    int error;  // errno after the refusal, whatever the log function did to it
};

class BatchRefusalTest : public BatchNormalizeTest,
                         public testing::WithParamInterface<RefusalCase> {};

TEST_P(BatchRefusalTest, RefusesTheWholeBatchAtTheFirstBadEntry)
{
    errno = 0;
    EXPECT_EQ(normalizeBatch(GetParam().entries), std::nullopt);
    EXPECT_EQ(errno, GetParam().error);
    EXPECT_EQ(quelt_test::transcriptOf("batchPathNormalize"), GetParam().log);
    EXPECT_TRUE(quelt_test::recordsWellFormed());
}

// The two sides of the length limit, counting the slash: 1 + 4094 = 4095 bytes is accepted, 1 +
// 4095 = 4096 is refused.
const std::string k4095 = "/" + std::string(4094, 'n');
const std::string k4096 = "/" + std::string(4095, 'n');

INSTANTIATE_TEST_SUITE_P(
    Cases, BatchRefusalTest,
    testing::Values(
        RefusalCase{"count_1001", BatchEntries(1001, std::string("p")),
                    line(3, "input paths count 1001 exceeds maximum allowed 1000"), E2BIG},
        RefusalCase{"null_third_entry", {"/a", "b", std::nullopt, "/d"},
                    started(4) + accepted(0, "/a") + accepted(1, "b") +
                        line(3, "the 2-th input path is nullptr"), EINVAL},
        RefusalCase{"empty_entry", {"/a", "", "/c"},
                    started(3) + accepted(0, "/a") + line(3, "the 1-th input path is empty"), EINVAL},
        RefusalCase{"dot_components", {"/a", "/a/../b", "/c"},
                    started(3) + accepted(0, "/a") +
                        line(2, "the 1-th input path contains dot components (. or ..): /a/../b"),
                    EINVAL},
        RefusalCase{"dot_before_length", {"./" + std::string(5000, 'x')},
                    started(1) + line(2, "the 0-th input path contains dot components (. or ..): ./" +
                                             std::string(5000, 'x')),
                    EINVAL},
        RefusalCase{"bytes_4096", {"/a", k4096},
                    started(2) + accepted(0, "/a") +
                        line(3, "the 1-th input path exceeds maximum length: " + k4096),
                    ENAMETOOLONG}),
    quelt_test::CaseName());

TEST_F(BatchNormalizeTest, ChecksThePointerBeforeTheCount)
{
    const char *paths[] = {"/a"};
    for (const auto &[array, count] : {std::pair<const char **, size_t>{nullptr, 0},
                                       {nullptr, 5},
                                       {paths, 0}}) {
        errno = 0;
        EXPECT_EQ(batchPathNormalize(array, count), nullptr);
        EXPECT_EQ(errno, EINVAL);
    }
    EXPECT_EQ(quelt_test::transcriptOf("batchPathNormalize"),
              line(3, "input paths pointer is nullptr") +
                  line(3, "input paths pointer is nullptr") + line(3, "input paths count is 0"));
}

// 999 short names and one path of 4095 bytes reach both limits at once. No mapping applies to
// these paths, so the inputs double as the expected results.
TEST_F(BatchNormalizeTest, TakesUpTo1000PathsOf4095Bytes)
{
    Paths inputs;
    for (int i = 0; i < 999; ++i)
        inputs.push_back("p" + std::to_string(i));
    inputs.push_back(k4095);
    EXPECT_EQ(normalizeBatch(entriesOf(inputs)), inputs);
    EXPECT_EQ(quelt_test::transcriptOf("batchPathNormalize"), succeededLog(inputs, inputs));
}

TEST_F(BatchNormalizeTest, HandsBackNewStringsInInputOrder)
{
    const Paths inputs = {"etc/hosts", "/", ".", "/tmproot/quelt-none", "/var/opt/quelt-none",
                          "/var/tmp"};
    // /opt on the test machine is no link to /var/opt: no fold.
    const Paths expected = {"etc/hosts", "/", ".", "/sysroot/quelt-none", "/var/opt/quelt-none",
                            "/var/tmp"};
    quelt_test::BatchInput input(entriesOf(inputs));
    path_normalize_result_t *result = batchPathNormalize(input.data(), input.size());
    ASSERT_NE(result, nullptr);
    ASSERT_EQ(result->count, inputs.size());
    for (size_t i = 0; i < inputs.size(); ++i)
        EXPECT_NE(result->paths[i], input.data()[i]);
    EXPECT_EQ(quelt_test::takeBatch(result), expected);
}

TEST_F(BatchNormalizeTest, IsRefusedWhenTheBudgetIsSpent)
{
    quelt_test::freezeCallBudget(0);
    errno = 0;
    EXPECT_EQ(normalizeBatch({"/a"}), std::nullopt);
    EXPECT_EQ(errno, EAGAIN);
    EXPECT_EQ(quelt_test::transcriptOf("batchPathNormalize"),
              line(2, "pathNormalize call rate limit exceeded, rejecting request"));
}

// A batch of the paths, with one call left in the budget, gives what single
// calls give them, logs a success and spends the one call: "" when it
// does, what differs when not.
std::string batchAgainstSingleCalls(const Paths &inputs)
{
    quelt_test::refillCallBudget();
    Paths expected;
    for (const std::string &path : inputs)
        expected.push_back(quelt_test::normalizePath(path.c_str()).value_or("(refused)"));
    quelt_test::freezeCallBudget(1);
    quelt_test::clearLog();
    std::string report;
    const std::optional<Paths> results = normalizeBatch(entriesOf(inputs));
    if (results != expected) {
        report += "batch answers:\n";
        for (const std::string &path : results.value_or(Paths{"(refused)"}))
            report += path + "\n";
        report += "single answers:\n";
        for (const std::string &path : expected)
            report += path + "\n";
    }
    if (quelt_test::transcriptOf("batchPathNormalize") != succeededLog(inputs, expected))
        report += "log:\n" + quelt_test::transcriptOf("batchPathNormalize");
    if (quelt_test::normalizePath("etc/hosts") != std::nullopt)
        report += "a call was left\n";
    return report;
}

// A disk mounted at <top>/sysroot, its deployment's var bound at <top>/var,
// a second disk mounted at <top>/data and again at <top>/srv/data.
TEST_F(BatchNormalizeTest, AnswersLikePathNormalizeForOneToken)
{
    QUELT_REQUIRE_MOUNTS();
    quelt_test::MountSandbox sandbox;
    const quelt_test::HostImageLayout layout(sandbox);
    const Paths inputs = {layout.deployVar + "/log/messages",
                          "relative/x",
                          layout.srvData + "/f",
                          "/",
                          layout.deployVar,
                          layout.deployVar + "ious",
                          layout.deployment + "/etc/passwd",
                          "/var/mnt/quelt-none",
                          layout.srvData};
    ASSERT_EQ(quelt_test::normalizePath(inputs[0].c_str()), layout.var + "/log/messages");
    ASSERT_EQ(quelt_test::normalizePath(inputs[2].c_str()), layout.data + "/f");
    EXPECT_EQ(batchAgainstSingleCalls(inputs), "");
}

class BatchLayoutTest : public BatchNormalizeTest,
                        public testing::WithParamInterface<quelt_test::ImageLayoutKind> {};

// The same in the chroot of every layout, with paths of the deployment, of
// var, of an overlay layer and of the directories that binds show.
TEST_P(BatchLayoutTest, AnswersLikePathNormalizeForOneToken)
{
    QUELT_REQUIRE_MOUNTS();
    quelt_test::MountSandbox sandbox;
    const quelt_test::ChrootImageLayout layout(sandbox, GetParam());
    quelt_test::addToolsOverlay(sandbox, layout);
    quelt_test::MountSandbox::writeFile(layout.outside("/ostree/pkgs/system-ovl.conf"),
                                        quelt_test::kToolsOverlayConfig);
    const std::string deployVar = "/sysroot/ostree/deploy/os/var";
    Paths inputs = {deployVar + "/log/messages",
                    "relative/x",
                    "/sysroot/ostree/deploy/os/deploy/abc.0/etc/passwd",
                    "/",
                    deployVar,
                    deployVar + "/tmp/x",
                    "/var/mnt/quelt-none",
                    "/sysroot/layers/d1/tools-base/bin/tool",
                    "/sysroot"};
    for (const std::string &dir : layout.boundDirs)
        inputs.push_back(dir + "/readme");
    EXPECT_EQ(quelt_test::runInChroot(layout.root, [&inputs] { return batchAgainstSingleCalls(inputs); }),
              "");
}

INSTANTIATE_TEST_SUITE_P(Layouts, BatchLayoutTest, quelt_test::imageLayouts(),
                         quelt_test::imageLayoutTestName);

} // namespace
