/*
 * Tests parseConfig, which reads sections of key-value lines into a table of section, key and list
 * of values, expanding variables on the way. A test writes its text to a file, parses it, then
 * compares the table, the captured log or both. Two parameterized suites build on the common
 * fixture: well-formed texts must yield an exact section and no log record, malformed ones must
 * fail with exactly one. The rest covers the choice of stage, merging into a filled table, paths
 * that are no regular file, and random bytes.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <ostream>
#include <random>
#include <thread>

#include "case_name.h"
#include "log_capture.h"
#include "mount_sandbox.h"
#include "overlay/overlay_config.h"

using namespace std::string_literals;

namespace {

using Section = std::unordered_map<std::string, std::vector<std::string>>;

// Writes configuration files into a temporary directory of its own.
class ConfigFiles {
public:
    // The counter gives each call a new name (config0.conf, config1.conf and so on), so a test can
    // parse several texts without overwriting an earlier file.
    std::string write(const std::string &content)
    {
        const std::string path = dir_.path("config" + std::to_string(count_++) + ".conf");
        quelt_test::TempDir::writeFile(path, content);
        return path;
    }
    // Nothing creates this name, since write() only makes numbered files.
    std::string missing() const { return dir_.path("missing.conf"); }
    std::string directory() const { return dir_.top(); }

private:
    quelt_test::TempDir dir_;
    int count_ = 0;
};

class ParseConfigTest : public testing::Test {
protected:
    // The captured log is shared by the whole program, so records of an earlier test would
    // otherwise turn up in this one's transcript.
    void SetUp() override { quelt_test::clearLog(); }

    // The table belongs to the caller and is not emptied here, which lets a test pass one that
    // already has sections.
    bool parse(const std::string &content, OverlayConfig &config,
               SystemStage stage = SystemStage::System)
    {
        return parseConfig(files.write(content), stage, config);
    }

    ConfigFiles files;
};

const char kWorkedExample[] =
    "[General]\n"
    "Deploy = d1\n"
    "Mode = normal\n"
    "\n"
    "[Overlay]\n"
    "StageInitrd = /initrd-root\n"
    "StageSystem = /system-root\n"
    "PathPre = <stage>/layers/<Deploy>     # a trailing comment is dropped\n"
    "\n"
    "[opt.tools-N]\n"
    "LowerDir = <PathPre>/tools-base : <PathPre>/tools-extra\n"
    "UpperDir = <PathPre>/tools-upper\n"
    "MergeDir = /opt/tools\n";

TEST_F(ParseConfigTest, WorkedExampleGivesTheWholeExpandedTable)
{
    OverlayConfig config;
    ASSERT_TRUE(parse(kWorkedExample, config));

    // At the System stage <stage> is /system-root and <Deploy> is d1, so PathPre becomes
    // /system-root/layers/d1. LowerDir names it twice and is split at the colon into two entries.
    // The dot in the header turns into a slash, while the one in no value does. StageInitrd stays
    // in the table although this stage does not use it.
    const OverlayConfig expected{
        {"General", {{"Deploy", {"d1"}}, {"Mode", {"normal"}}}},
        {"Overlay",
         {{"StageInitrd", {"/initrd-root"}},
          {"StageSystem", {"/system-root"}},
          {"PathPre", {"/system-root/layers/d1"}}}},
        {"opt/tools-N",
         {{"LowerDir", {"/system-root/layers/d1/tools-base", "/system-root/layers/d1/tools-extra"}},
          {"UpperDir", {"/system-root/layers/d1/tools-upper"}},
          {"MergeDir", {"/opt/tools"}}}}};
    EXPECT_EQ(config, expected);
    EXPECT_EQ(quelt_test::logTranscript(), "");
}

// A stage that names the deployment: PathPre and every value that names
// either expand it, for every key alike.
TEST_F(ParseConfigTest, AStageThatNamesTheDeploymentExpandsForEveryKey)
{
    OverlayConfig config;
    ASSERT_TRUE(parse("[General]\nDeploy = d1\n[Overlay]\nStageSystem = /s<Deploy>\n"
                      "PathPre = <stage>/p\n[x-N]\nLowerDir = <PathPre>/l : <stage>/m\n"
                      "UpperDir = <PathPre>/u\nMergeDir = /opt/x\n",
                      config));
    // Expansion goes through several levels: StageSystem is /s<Deploy>, so <stage> gives /sd1,
    // PathPre gives /sd1/p, and <PathPre>/l gives /sd1/p/l.
    EXPECT_EQ(config["Overlay"]["PathPre"], std::vector<std::string>{"/sd1/p"});
    EXPECT_EQ(config["x-N"]["LowerDir"], (std::vector<std::string>{"/sd1/p/l", "/sd1/m"}));
    EXPECT_EQ(config["x-N"]["UpperDir"], std::vector<std::string>{"/sd1/p/u"});
}

TEST_F(ParseConfigTest, InitrdStageTakesStageFromStageInitrd)
{
    const std::string content = "[General]\nDeploy = d\n[Overlay]\nStageInitrd = /i\n"
                                "StageSystem = /s\nPathPre = <stage>/<Deploy>\n[x-N]\nL = <stage>\n";
    OverlayConfig initrd;
    ASSERT_TRUE(parse(content, initrd, SystemStage::Initrd));
    EXPECT_EQ(initrd["Overlay"]["PathPre"], std::vector<std::string>{"/i/d"});
    // The stage only decides what <stage> stands for; the other stage's key is still stored as
    // written.
    EXPECT_EQ(initrd["Overlay"]["StageSystem"], std::vector<std::string>{"/s"});
    EXPECT_EQ(initrd["x-N"]["L"], std::vector<std::string>{"/i"});

    // Every stage other than Initrd reads as System.
    OverlayConfig other;
    ASSERT_TRUE(parse(content, other, static_cast<SystemStage>(7)));
    EXPECT_EQ(other["Overlay"]["PathPre"], std::vector<std::string>{"/s/d"});
}

TEST_F(ParseConfigTest, AddsToTheCallersTableReplacingSectionsOfTheSameName)
{
    // Section "kept" does not occur in the file and must survive. Section "s" does, and is
    // replaced as a whole, so its key "old" disappears instead of being merged. Within a single
    // file it is different: a section opened again there adds to what it had.
    OverlayConfig config{{"kept", {{"k", {"v"}}}}, {"s", {{"old", {"o"}}}}};
    ASSERT_TRUE(parse("[General]\n[Overlay]\n[s]\nnew = n\n", config));
    EXPECT_EQ(config["kept"], (Section{{"k", {"v"}}}));
    EXPECT_EQ(config["s"], (Section{{"new", {"n"}}}));
}

// Well-formed lines: each file (after a leading "[General]" and "[Overlay]")
// and the whole section it must yield.
struct FormatCase {
    std::string name;
    std::string content;
    // The name as the table stores it, with dots already turned into slashes.
    std::string section;
    // Compared as a whole, so a key too many fails as surely as a missing one.
    Section expected;
};

// GoogleTest finds this overload by argument-dependent lookup, so it must stay in the type's
// namespace. Without it a failure would print the parameter as raw bytes.
void PrintTo(const FormatCase &c, std::ostream *os)
{
    *os << c.name;
}

class ParseConfigFormatTest : public ParseConfigTest,
                              public testing::WithParamInterface<FormatCase> {};

TEST_P(ParseConfigFormatTest, YieldsTheSection)
{
    OverlayConfig config;
    // The two sections every file needs are put in front here, so the cases hold just the lines
    // they are about.
    ASSERT_TRUE(parse("[General]\n[Overlay]\n" + GetParam().content, config))
        << quelt_test::logTranscript();
    // This has to come before the lookup below: operator[] would create a missing section as an
    // empty one, and a case that expects an empty section would then pass wrongly.
    ASSERT_EQ(config.count(GetParam().section), 1u);
    EXPECT_EQ(config[GetParam().section], GetParam().expected);
    EXPECT_EQ(quelt_test::logTranscript(), "");
}

// Some neighbouring rules are easy to confuse. A value left empty in the file gives an empty list,
// whereas one that only becomes empty through expansion is an error in the malformed cases;
// "<Deploy>/x" passes because "/x" remains. A line is a header when it starts with "[" and ends
// with "]", whatever lies between, so "[a]=[b]" is the section "a]=[b" and not a pair. Only the
// first "=" separates key and value. Blanks are trimmed around keys and values but kept inside
// brackets. The longest value is 64 << 10 = 65536 characters.
INSTANTIATE_TEST_SUITE_P(
    Cases, ParseConfigFormatTest,
    testing::Values(
        FormatCase{"CommentCutsValue", "[s]\nKey = a#b\n", "s", {{"Key", {"a"}}}},
        FormatCase{"CommentAfterHeader", "[s] # note\nKey = v # c # d\n", "s", {{"Key", {"v"}}}},
        FormatCase{"CommentOnlyLine", "[s]\n  # Key = v\nOther = w\n", "s", {{"Other", {"w"}}}},
        FormatCase{"BlanksInsideBrackets", "[ s ]\nKey = v\n", " s ", {{"Key", {"v"}}}},
        FormatCase{"DotsBecomeSlashes", "[opt.tools-N]\n", "opt/tools-N", {}},
        FormatCase{"DottedAndSlashedHeadersMeet", "[a.b]\nA = 1\n[a/b]\nB = 2\n", "a/b",
                   {{"A", {"1"}}, {"B", {"2"}}}},
        FormatCase{"BracketsAtBothEndsMakeAHeader", "[a]=[b]\n", "a]=[b", {}},
        FormatCase{"ValueKeepsFurtherEquals", "[s]\nKey = a = b\n", "s", {{"Key", {"a = b"}}}},
        FormatCase{"EmptyValueGivesEmptyList", "[s]\nKey =\n", "s", {{"Key", {}}}},
        FormatCase{"BlanksAroundKeyAndValue", "[s]\n\t Key \t=\t v w \t\n", "s",
                   {{"Key", {"v w"}}}},
        FormatCase{"LastOccurrenceOfAKeyWins", "[s]\nKey = x\nKey = y\n", "s", {{"Key", {"y"}}}},
        FormatCase{"ReopenedSectionAccumulates", "[s]\nA = 1\n[t]\n[s]\nB = 2\n", "s",
                   {{"A", {"1"}}, {"B", {"2"}}}},
        FormatCase{"EmptyVariableWithTextLeft", "[s]\nKey = <Deploy>/x\n", "s",
                   {{"Key", {"/x"}}}},
        FormatCase{"UnknownReferenceStays", "[s]\nKey = <nothing>\n", "s",
                   {{"Key", {"<nothing>"}}}},
        FormatCase{"LastLineWithoutLineFeed", "[s]\nKey = v", "s", {{"Key", {"v"}}}},
        FormatCase{"LineOfTheLongestValue", "[s]\nKey = " + std::string(64 << 10, 'a') + "\n",
                   "s", {{"Key", {std::string(64 << 10, 'a')}}}}),
    quelt_test::CaseName());

// Malformed files: each fails with exactly one record.
struct MalformedCase {
    std::string name;
    std::string content;
    std::string message;
};

void PrintTo(const MalformedCase &c, std::ostream *os)
{
    *os << c.name;
}

class ParseConfigMalformedTest : public ParseConfigTest,
                                 public testing::WithParamInterface<MalformedCase> {};

// Reading stops at the first error, so a file with several faults still logs one record.
TEST_P(ParseConfigMalformedTest, FailsWithItsOneMessage)
{
    OverlayConfig config;
    EXPECT_FALSE(parse(GetParam().content, config));
    const std::vector<quelt_test::LogRecord> records = quelt_test::logRecords();
    // Asserted rather than expected, because the lines below index the first record.
    ASSERT_EQ(records.size(), 1u) << quelt_test::logTranscript();
    EXPECT_EQ(records[0].level, 3);
    EXPECT_EQ(records[0].module, 3);
    EXPECT_TRUE(records[0].reservedNull);
    EXPECT_EQ(records[0].function, "parseConfig");
    EXPECT_EQ(records[0].message, GetParam().message);
}

// The texts must match what parseConfig logs letter for letter; rewording a message there means
// changing it here as well.
const char kNoSections[] = "Lack of necessary sections (General or Overlay)";
const char kEmptySection[] = "An empty section name was found";
const char kNoSectionYet[] = "It was found that there was no section before the key-value pair";
const char kInvalidPair[] = "Invalid key-value pairs were found";
const char kEmptyKey[] = "An empty key name was found";
const char kPathPreEmpty[] = "The result of calculating the PathPre variable is empty";
const char kValueEmpty[] = "The value is empty after replacing the variable";
const char kSplitEmpty[] = "The result after splitting the scores is empty";

INSTANTIATE_TEST_SUITE_P(
    Cases, ParseConfigMalformedTest,
    testing::Values(
        MalformedCase{"EmptyFile", "", kNoSections},
        MalformedCase{"CommentsAndBlanksOnly", "# c\n\n \t \n  # [General]\n", kNoSections},
        MalformedCase{"OnlyGeneral", "[General]\nMode = normal\n", kNoSections},
        MalformedCase{"BlanksKeepGeneralFromMatching", "[ General ]\n[Overlay]\n", kNoSections},
        MalformedCase{"NameCaseMatters", "[general]\n[Overlay]\n", kNoSections},
        MalformedCase{"NulInsideHeader", "[Gen\0eral]\n[Overlay]\n"s,
                      "A NUL byte was found in line 1"},
        MalformedCase{"NulInKeyAndValue", "[General]\n[Overlay]\n[s]\nK\0ey = v\0w\n"s,
                      "A NUL byte was found in line 4"},
        MalformedCase{"EmptySectionNameStopsReading", "[General]\n[] # x\nbroken\n",
                      kEmptySection},
        MalformedCase{"PairBeforeAnySection", "Key = v\n[General]\n[Overlay]\n", kNoSectionYet},
        MalformedCase{"SectionIsCheckedBeforeEquals", "# c\nbroken\n[General]\n", kNoSectionYet},
        MalformedCase{"SectionIsCheckedBeforeKey", "= v\n", kNoSectionYet},
        MalformedCase{"BinaryBytes", "\x7f" "ELF\x02\x01\x01\0\0\x03\0>\0\n\xff\xfe[]\n"s,
                      "A NUL byte was found in line 1"},
        MalformedCase{"CrLfFromTheFirstLine", "[General]\r\n[Overlay]\r\n", kNoSectionYet},
        MalformedCase{"CrLfLaterInTheFile", "[General]\nMode = normal\r\n[Overlay]\r\n",
                      kInvalidPair},
        MalformedCase{"LineWithoutEquals", "[General]\n[Overlay]\nbroken\n", kInvalidPair},
        MalformedCase{"UnclosedHeader", "[General]\n[abc\n[Overlay]\n", kInvalidPair},
        MalformedCase{"LoneBracket", "[General]\n[\n", kInvalidPair},
        MalformedCase{"LineBeginsWithEquals", "[General]\n= v\n", kEmptyKey},
        MalformedCase{"BlankKey", "[General]\n \t = v\n", kEmptyKey},
        MalformedCase{"PathPreOfAnEmptyVariable", "[General]\n[Overlay]\nPathPre = <Deploy>\n",
                      kPathPreEmpty},
        MalformedCase{"ValueOfAnEmptyVariable", "[General]\n[Overlay]\n[s]\nL = <Deploy>\n",
                      kValueEmpty},
        MalformedCase{"ValueOfAnEmptyPathPre", "[General]\n[Overlay]\n[s]\nL = <PathPre>\n",
                      kValueEmpty},
        MalformedCase{"LoneComma", "[General]\nMode = ,\n[Overlay]\n", kSplitEmpty},
        MalformedCase{"LoneColon", "[General]\n[Overlay]\n[s]\nL = :\n", kSplitEmpty},
        MalformedCase{"SeparatorsAndBlanks", "[General]\n[Overlay]\n[s]\nL = , : ,\n",
                      kSplitEmpty}),
    quelt_test::CaseName());

TEST_F(ParseConfigTest, MissingFileIsLoggedAtLevelTwoWithItsPath)
{
    OverlayConfig config;
    EXPECT_FALSE(parseConfig(files.missing(), SystemStage::System, config));
    // A file that cannot be read is logged at level 2, while faults in the content use level 3.
    EXPECT_EQ(quelt_test::logTranscript(),
              "2|parseConfig|open file " + files.missing() + " failed.\n");
}

TEST_F(ParseConfigTest, DirectoryIsLoggedAsOneWithItsPath)
{
    OverlayConfig config;
    // On Linux a directory can be opened for reading, so a successful open does not prove there is
    // a file to parse. The record must give the reason.
    EXPECT_FALSE(parseConfig(files.directory(), SystemStage::System, config));
    EXPECT_EQ(quelt_test::logTranscript(),
              "2|parseConfig|open file " + files.directory() + " failed: Is a directory.\n");
}

// Random bytes, rich in the characters of the format: whatever the content,
// the reader answers, and logs exactly one record exactly when it says no.
TEST_F(ParseConfigTest, AnyContentGivesAnAnswerAndOneRecordPerFailure)
{
    // The s suffix keeps the NUL and the bytes after it in the alphabet; as a plain literal it
    // would end at the \0.
    const std::string alphabet = "[]=#,:<> \t\r\n.-GeneralOvyMdLUpDir\0\x80\xff"s;
    // The standard fixes the sequence of mt19937 for a given seed, and the plain modulo below adds
    // nothing that depends on the library, so a round that fails will fail again on the next run.
    std::mt19937 random(20240611);
    for (int round = 0; round < 300; ++round) {
        // Odd rounds start with both required sections, so that random lines can also be accepted
        // or fail for other reasons than a missing section.
        std::string content = round % 2 ? "[General]\n[Overlay]\n" : "";
        const size_t length = random() % 400;
        for (size_t i = 0; i < length; ++i)
            content += alphabet[random() % alphabet.size()];
        // SetUp clears the log once per test, not per round, and the count below is for this round
        // alone.
        quelt_test::clearLog();
        // A new table each round, because parsing adds to the one it is given.
        OverlayConfig config;
        const bool parsed = parse(content, config);
        const std::vector<quelt_test::LogRecord> records = quelt_test::logRecords();
        ASSERT_EQ(records.size(), parsed ? 0u : 1u) << quelt_test::logTranscript();
        if (!parsed) {
            EXPECT_EQ(records[0].level, 3);
        }
    }
}

// A pipe holding a whole configuration, with its writer still there, is no
// file: it is refused without waiting for the writer to finish, and the
// writer keeps what it wrote.
TEST_F(ParseConfigTest, PipeIsRefusedWithoutWaitingForItsWriter)
{
    // The content is valid, so a reader that took it from the pipe would succeed; a refusal can
    // only come from the kind of file.
    const std::string content = "[General]\nMode = normal\n[Overlay]\n[s.x-N]\nLowerDir = /l\n";
    const std::string pipe = files.directory() + "/config.pipe";
    ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
    // On Linux, opening a FIFO for reading and writing does not wait for a peer, while a
    // non-blocking open for writing alone fails when there is no reader. The descriptor stays open
    // during the parse, so whoever read up to the end of the pipe would wait for an end that never
    // comes.
    const int writer = open(pipe.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(writer, 0);
    ASSERT_EQ(write(writer, content.data(), content.size()),
              static_cast<ssize_t>(content.size()));
    OverlayConfig piped;
    EXPECT_FALSE(parseConfig(pipe, SystemStage::System, piped));
    EXPECT_EQ(quelt_test::logTranscript(),
              "2|parseConfig|open file " + pipe + " failed: Is a FIFO.\n");
    // One byte more than was written, so the read would also show anything extra. The same
    // descriptor reads the pipe back, and being non-blocking it fails instead of hanging if the
    // content has been consumed.
    std::string left(content.size() + 1, '\0');
    EXPECT_EQ(read(writer, &left[0], left.size()), static_cast<ssize_t>(content.size()));
    close(writer);
}

} // namespace
