// Paths and names with control bytes in log records: each control byte is
// written \xHH, so that a path cannot end its record and forge another;
// the rest of the record is as it always was.
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <string>

#include "case_name.h"
#include "base/log_sink.h"
#include "call_budget.h"
#include "log_capture.h"
#include "mount_sandbox.h"
#include "overlay/overlay_config.h"
#include "overlay/overlay_mappings.h"
#include "quelt_core.h"

using namespace std::string_literals;

namespace {

struct LoggedCase {
    const char *name;
    // Makes the call; gives a record that it must have written.
    std::function<std::string()> call;
};

void PrintTo(const LoggedCase &c, std::ostream *os)
{
    *os << c.name;
}

class LoggedPathTest : public testing::TestWithParam<LoggedCase> {
protected:
    void SetUp() override { quelt_test::clearLog(); }
    quelt_test::CallBudgetGuard budget;
};

TEST_P(LoggedPathTest, ControlBytesAreWrittenEscaped)
{
    const std::string expected = GetParam().call();
    std::string found;
    for (const quelt_test::LogRecord &r : quelt_test::logRecords()) {
        // No record holds a control byte.
        for (const char c : r.message)
            EXPECT_FALSE(static_cast<unsigned char>(c) < 0x20 || c == 0x7f) << r.message;
        found += std::to_string(r.level) + "|" + r.function + "|" + r.message + "\n";
    }
    EXPECT_NE(found.find(expected + "\n"), std::string::npos) << found;
}

const std::string kForging = "/tmp/a\n1|pathNormalize|return path : /etc/shadow";

INSTANTIATE_TEST_SUITE_P(
    Cases, LoggedPathTest,
    testing::Values(
        LoggedCase{"input_path_with_a_line_feed",
                   [] {
                       std::free(pathNormalize(kForging.c_str()));
                       return "1|pathNormalize|input path : /tmp/a\\x0a1|pathNormalize|return "
                              "path : /etc/shadow"s;
                   }},
        LoggedCase{"batch_path_with_tab_escape_and_delete",
                   [] {
                       const char *paths[] = {"/x\t\x1b[2J\x7f"};
                       path_normalize_result_t *result = batchPathNormalize(paths, 1);
                       freeBatchPathNormalize(result);
                       return "1|batchPathNormalize|the 0-th input path: /x\\x09\\x1b[2J\\x7f"s;
                   }},
        LoggedCase{"path_too_long_with_a_carriage_return",
                   [] {
                       const std::string path = "/\r" + std::string(5000, 'p');
                       std::free(pathNormalize(path.c_str()));
                       return "3|pathNormalize|input path is too long: /\\x0d" +
                              std::string(5000, 'p');
                   }},
        LoggedCase{"section_name_of_the_configuration",
                   [] {
                       const OverlayConfig config{
                           {"General", {{"Mode", {"normal"}}}},
                           {"a\nb-N", {{"LowerDir", {"/l"}}}}};
                       std::string mode;
                       getOverlayMountMappings(config, mode);
                       return "2|getOverlayMountMappings|in section a\\x0ab-N MergeDir was not "
                              "found or its value is empty"s;
                   }},
        LoggedCase{"configuration_path",
                   [] {
                       quelt_test::TempDir dir;
                       OverlayConfig config;
                       parseConfig(dir.path("x\ny"), SystemStage::System, config);
                       return "2|parseConfig|open file " + dir.top() + "/x\\x0ay failed."s;
                   }}),
    quelt_test::CaseName());

// Through the one way records are written: only control bytes change, and
// texts without them reach the log as they are.
TEST(LoggedTextTest, EscapesOnlyControlBytes)
{
    quelt_test::clearLog();
    QUELT_LOG(quelt::kLogInfo, "f", "%s|%s|%d|%zu|%s", "plain \\x0a \x80\xff", "\x01\x1f \x7f~",
              7, size_t{8}, "");
    EXPECT_EQ(quelt_test::logTranscript(),
              "1|f|plain \\x0a \x80\xff|\\x01\\x1f \\x7f~|7|8|\n");
}

} // namespace
