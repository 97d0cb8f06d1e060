// The configuration file line by line: what the reader makes of each line,
// also past the line at which it stops, without a log record.
#include <gtest/gtest.h>

#include <cerrno>

#include "log_capture.h"
#include "mount_sandbox.h"
#include "overlay/config_listing.h"

namespace {

using quelt::LineFault;

class ConfigListingTest : public testing::Test {
protected:
    // Records from earlier tests would fail the checks for an empty log.
    void SetUp() override { quelt_test::clearLog(); }

    // Lists content for the system stage, so <stage> stands for the StageSystem value in it.
    quelt::ConfigListing list(const std::string &content)
    {
        const std::string path = dir_.path("system-ovl.conf");
        quelt_test::TempDir::writeFile(path, content);
        return quelt::listConfig(path, SystemStage::System);
    }

    quelt_test::TempDir dir_;
};

TEST_F(ConfigListingTest, EveryLineWithWhatTheReaderMakesOfIt)
{
    const quelt::ConfigListing listing = list("# head\n"
                                              "key = before any section\n"
                                              "[General]\n"
                                              "Deploy = old\n"
                                              "Deploy = d1   # the last one counts\n"
                                              "[Overlay]\n"
                                              "StageSystem = /s\n"
                                              "PathPre = <stage>/<Deploy>\n"
                                              "no equals\n"
                                              "[opt.tools-N]\r\n"
                                              "[]\n"
                                              " = x\n"
                                              "[opt.tools-N]\n"
                                              "LowerDir = <PathPre>/a : <Other>/b\n");
    ASSERT_TRUE(listing.opened);
    ASSERT_EQ(listing.lines.size(), 14u);
    std::vector<LineFault> faults;
    for (const quelt::ListedLine &line : listing.lines)
        faults.push_back(line.fault);
    // The tenth line looks like a header, but the carriage return after its bracket keeps it from
    // being one. It is judged as a pair and lacks the equals sign.
    EXPECT_EQ(faults, (std::vector<LineFault>{
                          LineFault::None, LineFault::NoSection, LineFault::None, LineFault::None,
                          LineFault::None, LineFault::None, LineFault::None, LineFault::None,
                          LineFault::NoEquals, LineFault::NoEquals, LineFault::EmptySectionName,
                          LineFault::EmptyKey, LineFault::None, LineFault::None}));
    EXPECT_EQ(listing.lines[9].text, "[opt.tools-N]\r");  // as it stands
    const quelt::ListedLine &header = listing.lines[12];
    EXPECT_TRUE(header.header);
    // The field written keeps the header's own text, while section has the dots turned into
    // slashes.
    EXPECT_EQ(header.written, "opt.tools-N");
    EXPECT_EQ(header.section, "opt/tools-N");
    const quelt::ListedLine &lower = listing.lines[13];
    EXPECT_EQ(lower.number, 14u);
    EXPECT_EQ(lower.section, "opt/tools-N");
    EXPECT_EQ(lower.written, "opt.tools-N");
    EXPECT_EQ(lower.key, "LowerDir");
    EXPECT_EQ(lower.value, "<PathPre>/a : <Other>/b");
    // PathPre is <stage>/<Deploy> with /s and d1, the later Deploy having replaced old, which
    // gives /s/d1. <Other> names no known variable and stays as it is. The split at the colon then
    // drops the blanks around it.
    EXPECT_EQ(lower.expanded, "/s/d1/a : <Other>/b");
    EXPECT_EQ(lower.items, (std::vector<std::string>{"/s/d1/a", "<Other>/b"}));
    EXPECT_EQ(listing.pathPre, "/s/d1");
    EXPECT_TRUE(quelt_test::logRecords().empty());
}

TEST_F(ConfigListingTest, AFileThatCannotBeOpenedSaysWhy)
{
    const quelt::ConfigListing listing =
        quelt::listConfig(dir_.path("missing.conf"), SystemStage::System);
    EXPECT_FALSE(listing.opened);
    // The reason is handed back as an errno value, where parseConfig would log a record.
    EXPECT_EQ(listing.error, ENOENT);
    EXPECT_TRUE(quelt_test::logRecords().empty());
}

} // namespace
