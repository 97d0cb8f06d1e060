// Paths with line feeds, tabs, backslashes, bytes that are no UTF-8 and
// nothing but slashes, through the C entry point against real mounts: each
// byte is kept as it stands, only '/' separates, and the limits hold.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "case_name.h"
#include "host_layout_test.h"
#include "mapping_views.h"
#include "normalize/engine.h"
#include "normalize_log.h"
#include "quelt_core.h"

namespace {

struct PathCase {
    const char *name;
    std::string below;                  // appended to the deployment's var
    std::optional<std::string> answer;  // appended to <top>/var; nullopt: unchanged
};

void PrintTo(const PathCase &c, std::ostream *os)
{
    *os << c.name;
}

// A path as log records show it: control bytes written \xHH.
std::string logged(const std::string &path)
{
    std::string text;
    for (const char c : path) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte >= 0x20 && byte != 0x7f) {
            text += c;
            continue;
        }
        char escape[5];
        std::snprintf(escape, sizeof escape, "\\x%02x", byte);
        text += escape;
    }
    return text;
}

class HostilePathTest : public quelt_test::HostLayoutTest,
                        public testing::WithParamInterface<PathCase> {};

TEST_P(HostilePathTest, KeepsEveryByteAndMapsOnlyAtSeparators)
{
    const PathCase &c = GetParam();
    const std::string path = layout->deployVar + c.below;
    const std::string expected = c.answer ? layout->var + *c.answer : path;
    EXPECT_EQ(quelt_test::normalizePath(path.c_str()), expected);
    EXPECT_EQ(quelt_test::transcriptOf("pathNormalize"),
              "1|pathNormalize|input path : " + logged(path) +
                  "\n1|pathNormalize|return path : " + logged(expected) + "\n");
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
    quelt_test::CaseName());

// All of them in one batch, with 4095 slashes: the same answers, in order.
TEST_F(HostilePathTest, ABatchKeepsEveryByteToo)
{
    quelt_test::BatchEntries paths;
    std::vector<std::string> expected;
    for (const PathCase &c : kPathCases) {
        paths.push_back(layout->deployVar + c.below);
        expected.push_back(c.answer ? layout->var + *c.answer : *paths.back());
    }
    paths.push_back(std::string(4095, '/'));
    expected.push_back("/");  // repeated separators read as one
    EXPECT_EQ(quelt_test::normalizeBatch(paths), expected);
    paths.push_back(std::string(4096, '/'));
    EXPECT_EQ(quelt_test::normalizeBatch(paths), std::nullopt);
}

// Slashes alone are read as the root path, whatever their number.
using HostileSlashesTest = quelt_test::EntryPointTest;

TEST_F(HostileSlashesTest, SlashesAloneAreAPathLikeAnyOther)
{
    const std::string slashes(4095, '/');
    // Repeated separators read as one: the root.
    EXPECT_EQ(quelt_test::normalizePath(slashes.c_str()), "/");
    EXPECT_EQ(quelt_test::normalizePath((slashes + "/").c_str()), std::nullopt);  // 4096 bytes
    EXPECT_EQ(quelt_test::normalizePath("/\n"), "/\n");
    // A from-prefix "/" takes them as the root they are read as.
    const quelt_test::MappingViews rootMapping(std::vector<MountMapping>{{"/", "/sysroot/"}});
    EXPECT_EQ(quelt::rewriteThroughMappings(rootMapping.walked(), slashes), "/sysroot/");
}

} // namespace
