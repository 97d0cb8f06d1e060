// Paths with line feeds, tabs, backslashes, bytes that are no UTF-8 and
// nothing but slashes, through the C entry point against real mounts: each
// byte is kept as it stands, only '/' separates, and the limits hold.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "call_budget.h"
#include "mount_sandbox.h"
#include "normalize_log.h"
#include "normalize/engine.h"
#include "quelt_core.h"

namespace {

std::optional<std::string> normalize(const std::string &path)
{
    char *result = pathNormalize(path.c_str());
    if (result == nullptr)
        return std::nullopt;
    std::string text(result);
    std::free(result);
    return text;
}

struct PathCase {
    const char *name;
    std::string below;          // appended to the deployment's var
    std::optional<std::string> answer;  // appended to <top>/var; nullopt: unchanged
};

void PrintTo(const PathCase &c, std::ostream *os)
{
    *os << c.name;
}

class HostilePathTest : public testing::TestWithParam<PathCase> {
protected:
    void SetUp() override
    {
        QUELT_REQUIRE_MOUNTS();
        sandbox = std::make_unique<quelt_test::MountSandbox>();
        layout = std::make_unique<quelt_test::HostImageLayout>(*sandbox);
        quelt_test::clearLog();
    }

    quelt_test::CallBudgetGuard budget;
    std::unique_ptr<quelt_test::MountSandbox> sandbox;
    std::unique_ptr<quelt_test::HostImageLayout> layout;
};

TEST_P(HostilePathTest, KeepsEveryByteAndMapsOnlyAtSeparators)
{
    const PathCase &c = GetParam();
    const std::string path = layout->deployVar + c.below;
    const std::string expected = c.answer ? layout->var + *c.answer : path;
    EXPECT_EQ(normalize(path), expected);
    EXPECT_EQ(quelt_test::transcriptOf("pathNormalize"),
              "1|pathNormalize|input path : " + path + "\n1|pathNormalize|return path : " +
                  expected + "\n");
}

const PathCase kPathCases[] = {
    {"line_feed", "/log/line\nfeed", "/log/line\nfeed"},
    {"tab", "/log/\ttab\t", "/log/\ttab\t"},
    {"backslash_inside", "/log\\x", "/log\\x"},
    {"backslash_is_no_separator", "\\log", std::nullopt},
    {"not_utf8", "/\xff\xfe\xc3\x28\x80", "/\xff\xfe\xc3\x28\x80"},
    {"carriage_return_only", "\r", std::nullopt},
};

INSTANTIATE_TEST_SUITE_P(
    Cases, HostilePathTest, testing::ValuesIn(kPathCases),
    [](const testing::TestParamInfo<PathCase> &info) { return std::string(info.param.name); });

// All of them in one batch, with 4095 slashes: the same answers, in order.
TEST_F(HostilePathTest, ABatchKeepsEveryByteToo)
{
    std::vector<std::string> paths, expected;
    for (const PathCase &c : kPathCases) {
        paths.push_back(layout->deployVar + c.below);
        expected.push_back(c.answer ? layout->var + *c.answer : paths.back());
    }
    paths.push_back(std::string(4095, '/'));
    expected.push_back(paths.back());
    std::vector<const char *> inputs;
    for (const std::string &path : paths)
        inputs.push_back(path.c_str());
    path_normalize_result_t *result = batchPathNormalize(inputs.data(), inputs.size());
    ASSERT_NE(result, nullptr);
    std::vector<std::string> answers(result->paths, result->paths + result->count);
    freeBatchPathNormalize(result);
    EXPECT_EQ(answers, expected);

    inputs.back() = "////";
    const std::string slashes4096(4096, '/');
    inputs.push_back(slashes4096.c_str());
    EXPECT_EQ(batchPathNormalize(inputs.data(), inputs.size()), nullptr);
}

// Only a leading "/" followed by anything else is more than the root path.
TEST(HostileSlashesTest, SlashesAloneAreAPathLikeAnyOther)
{
    quelt_test::CallBudgetGuard budget;
    const std::string slashes(4095, '/');
    EXPECT_EQ(normalize(slashes), slashes);
    EXPECT_EQ(normalize(slashes + "/"), std::nullopt);  // 4096 bytes
    EXPECT_EQ(normalize("/\n"), "/\n");
    // A from-prefix "/" takes every one of them but the first.
    const std::vector<MountMapping> rootMapping{{"/", "/sysroot/"}};
    EXPECT_EQ(quelt::rewriteThroughMappings(rootMapping, slashes),
              "/sysroot/" + std::string(4094, '/'));
}

} // namespace
