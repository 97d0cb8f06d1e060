// Configuration files no one would write by hand: lines of 10 MB, 20,000
// sections, NUL bytes, nothing but separators. The reader takes each whole,
// with its bytes as they stand, or refuses it with its one log record: a
// file of over 1 MiB, a value of over 64 KiB and a line holding a NUL byte
// among them.
#include <gtest/gtest.h>

#include <string>

#include "case_name.h"
#include "log_capture.h"
#include "mount_sandbox.h"
#include "overlay/overlay_config.h"
#include "overlay/overlay_mappings.h"

using namespace std::string_literals;

namespace {

constexpr size_t k10MB = 10u << 20;
constexpr size_t kFileBytes = 1u << 20;   // the most a file may hold
constexpr size_t kValueBytes = 64u << 10; // the most a value may expand to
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

    // The file that parse wrote last.
    std::string lastPath() const { return dir.path("config" + std::to_string(files - 1) + ".conf"); }

    // The one record of a refusal.
    static std::string refusal(const std::string &message) { return "3|parseConfig|" + message + "\n"; }

    quelt_test::TempDir dir;  // a temporary directory; nothing is mounted
    int files = 0;
};

// The largest value there may be, in the largest file there may be; one
// byte more of either is refused.
TEST_F(HostileConfigTest, TakesAValueOf64KiBWholeInAFileOf1MiB)
{
    const std::string layer = "/" + std::string(kValueBytes - 1, 'x');
    std::string content = kRequired + "[big-N]\nLowerDir = " + layer + "\nMergeDir = /m\n";
    content += "#" + std::string(kFileBytes - content.size() - 2, '=') + "\n";
    ASSERT_EQ(content.size(), kFileBytes);
    OverlayConfig config;
    ASSERT_TRUE(parse(content, config));
    ASSERT_EQ(config["big-N"]["LowerDir"].size(), 1u);
    EXPECT_TRUE(config["big-N"]["LowerDir"][0] == layer);
    std::string mode;
    const PathMap mappings = getOverlayMountMappings(config, mode);
    ASSERT_EQ(mappings.size(), 1u);
    EXPECT_EQ(mappings.begin()->second, "/m");
    EXPECT_EQ(quelt_test::logTranscript(), "");

    config.clear();
    EXPECT_FALSE(parse(content + "\n", config));
    EXPECT_EQ(quelt_test::logTranscript(),
              "2|parseConfig|open file " + lastPath() + " failed: larger than 1048576 bytes.\n");
    quelt_test::clearLog();
    EXPECT_FALSE(parse(kRequired + "[big-N]\nLowerDir = " + layer + "y\n", config));
    EXPECT_EQ(quelt_test::logTranscript(),
              refusal("The value of LowerDir in section big-N is longer than 65536 bytes after "
                      "replacing the variables"));
}

// 8,192 references on one line, each replaced where it stands; a value
// that its references take past the bound of a value is refused.
TEST_F(HostileConfigTest, ExpandsALineOfReferencesUpToTheBound)
{
    std::string line;
    while (line.size() < kValueBytes / 2)
        line += "<Deploy>";
    const size_t references = line.size() / 8;
    OverlayConfig config;
    ASSERT_TRUE(parse(kRequired + "[refs-N]\nLowerDir = " + line + line + "\n", config));
    ASSERT_EQ(config["refs-N"]["LowerDir"].size(), 1u);
    const std::string &expanded = config["refs-N"]["LowerDir"][0];
    EXPECT_EQ(expanded.size(), 4 * references);
    EXPECT_EQ(expanded.find_first_not_of("d1"), std::string::npos);
    // 4,096 references of 17 bytes each come to 69,632.
    EXPECT_FALSE(parse("[General]\nDeploy = d1d1d1d1d1d1d1d1d\nMode = normal\n[Overlay]\n"
                       "[refs-N]\nLowerDir = " + line + "\n",
                       config));
    EXPECT_EQ(quelt_test::logTranscript(),
              refusal("The value of LowerDir in section refs-N is longer than 65536 bytes after "
                      "replacing the variables"));
}

TEST_F(HostileConfigTest, Refuses10MBFilesWithTheirSize)
{
    std::string separators;
    while (separators.size() < k10MB)
        separators += ", : ";
    for (const std::string &content :
         {kRequired + "#" + std::string(k10MB, '=') + "\n",
          kRequired + "[s-N]\nLowerDir = " + separators + "\n",
          kRequired + "[big-N]\nLowerDir = /" + std::string(k10MB, 'x') + "\n"}) {
        quelt_test::clearLog();
        OverlayConfig config;
        EXPECT_FALSE(parse(content, config));
        EXPECT_EQ(quelt_test::logTranscript(), "2|parseConfig|open file " + lastPath() +
                                                   " failed: larger than 1048576 bytes.\n");
    }
}

TEST_F(HostileConfigTest, RefusesALineOfSeparatorsOnly)
{
    std::string separators;
    while (separators.size() < kValueBytes)
        separators += ", : ";
    OverlayConfig config;
    EXPECT_FALSE(parse(kRequired + "[s-N]\nLowerDir = " + separators + "\n", config));
    EXPECT_EQ(quelt_test::logTranscript(), refusal("The result after splitting the scores is empty"));
}

TEST_F(HostileConfigTest, Reads20000SectionsIntoOneMappingEach)
{
    std::string content = kRequired;
    for (int i = 0; i < 20000; ++i) {
        const std::string n = std::to_string(i);
        content += "[s" + n + "-N]\nLowerDir = /l" + n + "\nMergeDir = /m" + n + "\n";
    }
    ASSERT_LE(content.size(), kFileBytes);
    OverlayConfig config;
    ASSERT_TRUE(parse(content, config));
    EXPECT_EQ(config.size(), 20002u);
    std::string mode;
    const PathMap mappings = getOverlayMountMappings(config, mode);
    EXPECT_EQ(mappings.size(), 20000u);
    EXPECT_EQ(mappings.at("/l19999"), "/m19999");
    EXPECT_EQ(quelt_test::logTranscript(), "");
}

// A list takes up to 4,096 paths; one more refuses the file.
TEST_F(HostileConfigTest, TakesListsOfUpTo4096Paths)
{
    std::string list = "/p0";
    for (int i = 1; i < 4096; ++i)
        list += ":/p" + std::to_string(i);
    OverlayConfig config;
    ASSERT_TRUE(parse(kRequired + "[many-N]\nLowerDir = " + list + "\nMergeDir = /m\n", config));
    EXPECT_EQ(config["many-N"]["LowerDir"].size(), 4096u);
    EXPECT_FALSE(parse(kRequired + "[many-N]\nLowerDir = " + list + ",/p4096\n", config));
    EXPECT_EQ(quelt_test::logTranscript(),
              refusal("The value of LowerDir in section many-N lists more than 4096 paths"));
}

// NUL bytes make their line malformed, wherever they stand in it: zero
// padding behind the last line, in names, keys, values and comments.
TEST_F(HostileConfigTest, RefusesALineHoldingANulByteByItsNumber)
{
    for (const std::string &line :
         {"\0\0\0\0"s, "MergeDir = /C/ovm\0\0\0"s, "[n\0ul-N]"s, "Lower\0Dir = /a"s,
          "LowerDir = /l\0"s, "# a comment\0"s}) {
        quelt_test::clearLog();
        OverlayConfig config;
        EXPECT_FALSE(parse(kRequired + "[s-N]\nMergeDir = /m\n" + line + "\n", config));
        EXPECT_EQ(quelt_test::logTranscript(), refusal("A NUL byte was found in line 7"));
    }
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

INSTANTIATE_TEST_SUITE_P(
    Cases, HostileConfigRefusalTest,
    testing::Values(
        RefusedCase{"nul_bytes_only", std::string(4096, '\0'),
                    "3|parseConfig|A NUL byte was found in line 1\n"},
        RefusedCase{"separators_only", ",:,:,,::\n:,\n", "3|parseConfig|" + kNoSection + "\n"},
        RefusedCase{"line_feeds_only", std::string(100000, '\n'),
                    "3|parseConfig|" + kNoSections + "\n"},
        RefusedCase{"blanks_and_comments_only", " \t#[General]\n\t \n#\n",
                    "3|parseConfig|" + kNoSections + "\n"},
        RefusedCase{"nul_in_a_header_line", kRequired + "[x]\0\n"s,
                    "3|parseConfig|A NUL byte was found in line 5\n"}),
    quelt_test::CaseName());

} // namespace
