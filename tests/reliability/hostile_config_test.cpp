// Configuration files no one would write by hand: lines of 10 MB, 100,000
// sections, NUL bytes, nothing but separators. The reader takes each whole,
// with its bytes as they stand, or refuses it with its one log record.
#include <gtest/gtest.h>

#include <string>

#include "log_capture.h"
#include "mount_sandbox.h"
#include "overlay/overlay_config.h"
#include "overlay/overlay_mappings.h"

using namespace std::string_literals;

namespace {

// 10,485,760 bytes.
constexpr size_t k10MB = 10u << 20;
// Ends inside [Overlay], so text appended before the next header belongs to that section. Both
// sections have to be there, or the reader refuses the file with kNoSections. They also count in
// config.size(), and d1 is what a <Deploy> reference expands to.
const std::string kRequired = "[General]\nDeploy = d1\nMode = normal\n[Overlay]\n";

class HostileConfigTest : public testing::Test {
protected:
    // The tests compare the whole log transcript, so a record left from earlier would fail them.
    void SetUp() override { quelt_test::clearLog(); }

    // parseConfig of a file holding content, for the System stage.
    bool parse(const std::string &content, OverlayConfig &config)
    {
        // The counter gives each call its own file, so a second parse in one test does not
        // overwrite the first.
        const std::string path = dir.path("config" + std::to_string(files++) + ".conf");
        quelt_test::TempDir::writeFile(path, content);
        return parseConfig(path, SystemStage::System, config);
    }

    // The one record of a refusal.
    static std::string refusal(const std::string &message) { return "3|parseConfig|" + message + "\n"; }

    quelt_test::TempDir dir;  // a temporary directory; nothing is mounted
    int files = 0;
};

TEST_F(HostileConfigTest, TakesValuesOf10MBWhole)
{
    const std::string layer = "/" + std::string(k10MB, 'x');
    OverlayConfig config;
    ASSERT_TRUE(parse(kRequired + "[big-N]\nLowerDir = " + layer + "\nMergeDir = /m\n", config));
    ASSERT_EQ(config["big-N"]["LowerDir"].size(), 1u);
    // Compared inside EXPECT_TRUE because EXPECT_EQ would print both 10 MB strings on a failure.
    EXPECT_TRUE(config["big-N"]["LowerDir"][0] == layer);
    std::string mode;
    const PathMap mappings = getOverlayMountMappings(config, mode);
    ASSERT_EQ(mappings.size(), 1u);
    EXPECT_EQ(mappings.begin()->second, "/m");
    EXPECT_EQ(quelt_test::logTranscript(), "");
}

// 1.3 million references on one line, each replaced where it stands.
TEST_F(HostileConfigTest, ExpandsA10MBLineOfReferences)
{
    std::string line;
    // Each reference is 8 bytes, so the loop stops at exactly 10,485,760 bytes with 1,310,720
    // references. Expanded to d1 they shrink to 2,621,440 bytes.
    while (line.size() < k10MB)
        line += "<Deploy>";
    const size_t references = line.size() / 8;
    OverlayConfig config;
    ASSERT_TRUE(parse(kRequired + "[refs-N]\nLowerDir = " + line + "\n", config));
    ASSERT_EQ(config["refs-N"]["LowerDir"].size(), 1u);
    const std::string &expanded = config["refs-N"]["LowerDir"][0];
    EXPECT_EQ(expanded.size(), 2 * references);
    // A reference left unexpanded would bring in '<', which is neither d nor 1.
    EXPECT_EQ(expanded.find_first_not_of("d1"), std::string::npos);
}

TEST_F(HostileConfigTest, SkipsA10MBComment)
{
    OverlayConfig config;
    EXPECT_TRUE(parse(kRequired + "#" + std::string(k10MB, '=') + "\n", config));
    // Just General and Overlay: the '=' characters behind the # make neither a key nor a section.
    EXPECT_EQ(config.size(), 2u);
}

TEST_F(HostileConfigTest, RefusesA10MBLineOfSeparatorsOnly)
{
    std::string separators;
    while (separators.size() < k10MB)
        separators += ", : ";
    OverlayConfig config;
    // Splitting at the commas, colons and blanks leaves no value at all, and an empty list is
    // refused rather than stored.
    EXPECT_FALSE(parse(kRequired + "[s-N]\nLowerDir = " + separators + "\n", config));
    EXPECT_EQ(quelt_test::logTranscript(), refusal("The result after splitting the scores is empty"));
}

TEST_F(HostileConfigTest, Reads100000SectionsIntoOneMappingEach)
{
    std::string content = kRequired;
    for (int i = 0; i < 100000; ++i) {
        const std::string n = std::to_string(i);
        // Every section gets its own LowerDir, since the mappings are looked up by it and equal
        // ones would share an entry. For i = 7 the section s7-N maps /l7 to /m7.
        content += "[s" + n + "-N]\nLowerDir = /l" + n + "\nMergeDir = /m" + n + "\n";
    }
    OverlayConfig config;
    ASSERT_TRUE(parse(content, config));
    // The 100,000 generated sections plus General and Overlay.
    EXPECT_EQ(config.size(), 100002u);
    std::string mode;
    const PathMap mappings = getOverlayMountMappings(config, mode);
    EXPECT_EQ(mappings.size(), 100000u);
    EXPECT_EQ(mappings.at("/l99999"), "/m99999");
    EXPECT_EQ(quelt_test::logTranscript(), "");
}

// NUL is a byte like any other: in names, keys and values it stays.
TEST_F(HostileConfigTest, KeepsNulBytesInNamesKeysAndValues)
{
    OverlayConfig config;
    // The s suffix keeps the literal's full length; as a plain C string it would end at the first
    // NUL. A digit right after \0 would be read as part of the octal escape, so letters follow it
    // here.
    ASSERT_TRUE(parse(kRequired + "[n\0ul-N]\nLower\0Dir = /a\0b\nLowerDir = /l\0\nMergeDir = \0/m\n"s,
                      config));
    const auto section = config.find("n\0ul-N"s);
    ASSERT_NE(section, config.end());
    EXPECT_EQ(section->second.at("Lower\0Dir"s), std::vector<std::string>{"/a\0b"s});
    std::string mode;
    const PathMap mappings = getOverlayMountMappings(config, mode);
    // The key with the NUL inside is a different key from LowerDir and adds no mapping of its own.
    ASSERT_EQ(mappings.size(), 1u);
    EXPECT_EQ(mappings.at("/l\0"s), "\0/m"s);
}

struct RefusedCase {
    const char *name;
    std::string content;
    std::string log;
};

// Googletest finds this by argument lookup and prints the short name instead of the content, which
// may be 100,000 bytes.
void PrintTo(const RefusedCase &c, std::ostream *os)
{
    *os << c.name;
}

class HostileConfigRefusalTest : public HostileConfigTest,
                                 public testing::WithParamInterface<RefusedCase> {};

TEST_P(HostileConfigRefusalTest, RefusesWithOneRecord)
{
    OverlayConfig config;
    EXPECT_FALSE(parse(GetParam().content, config));
    // Compares the full transcript, so a second record fails the case as well as a wrong one.
    EXPECT_EQ(quelt_test::logTranscript(), GetParam().log);
}

// Logged when a line with content comes before any header, and NUL bytes or separators count as
// content. The similar kNoSections below is for files whose lines are all blank or comments, so
// that no section turns up by the end.
const std::string kNoSection = "It was found that there was no section before the key-value pair";
const std::string kNoSections = "Lack of necessary sections (General or Overlay)";

// In the last case the NUL after the bracket keeps [x] from passing as a header, so the line is
// refused as a key-value pair. The names become part of the test names and must hold only letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Cases, HostileConfigRefusalTest,
    testing::Values(
        RefusedCase{"nul_bytes_only", std::string(4096, '\0'),
                    "3|parseConfig|" + kNoSection + "\n"},
        RefusedCase{"separators_only", ",:,:,,::\n:,\n", "3|parseConfig|" + kNoSection + "\n"},
        RefusedCase{"line_feeds_only", std::string(100000, '\n'),
                    "3|parseConfig|" + kNoSections + "\n"},
        RefusedCase{"blanks_and_comments_only", " \t#[General]\n\t \n#\n",
                    "3|parseConfig|" + kNoSections + "\n"},
        RefusedCase{"nul_in_a_header_line", kRequired + "[x]\0\n"s,
                    "3|parseConfig|Invalid key-value pairs were found\n"}),
    [](const testing::TestParamInfo<RefusedCase> &info) { return std::string(info.param.name); });

} // namespace
