// A mount table that cannot be read, or reads as no table, gives no answer:
// every answer would lack the mappings of the mounts and pass for right.
// Each case runs in a chroot whose /proc/self/mountinfo is missing or a
// plain file written by the test.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <optional>
#include <string>

#include "case_name.h"
#include "log_capture.h"
#include "mount_sandbox.h"
#include "normalize_calls.h"

namespace {

using quelt_test::MountSandbox;

const char kBind[] = "/sysroot/deploy/var/log/x";

// One line as the kernel writes it: the disk at /sysroot and its var at /var.
const std::string kTable = "20 1 7:3 / /sysroot rw - ext4 /dev/vda3 rw\n"
                           "21 1 7:3 /deploy/var /var rw - ext4 /dev/vda3 rw\n";

struct UnreadCase {
    const char *name;
    std::optional<std::string> mountInfo;  // nullopt: no such file
    int error;
};

void PrintTo(const UnreadCase &c, std::ostream *os)
{
    *os << c.name;
}

class UnreadMountTableTest : public testing::TestWithParam<UnreadCase> {
protected:
    void SetUp() override { QUELT_REQUIRE_MOUNTS(); }
};

// Inside the chroot: the single answer, errno, the batch's, and the log.
std::string answers()
{
    quelt_test::clearLog();
    quelt_test::refillCallBudget();
    errno = 0;
    const std::optional<std::string> single = quelt_test::normalizePath(kBind);
    const int singleError = errno;
    errno = 0;
    const auto batch = quelt_test::normalizeBatch({std::string(kBind), std::string("/etc/x")});
    const int batchError = errno;
    return "single " + single.value_or("NULL") + " " + std::strerror(singleError) + "\nbatch " +
           (batch ? "answered" : "NULL") + " " + std::strerror(batchError) + "\n" +
           quelt_test::logTranscript();
}

std::string unread(int error)
{
    const std::string text = std::strerror(error);
    const std::string record = "3|processMountInfo|Unable to parse /proc/self/mountinfo\n";
    return "single NULL " + text + "\nbatch NULL " + text + "\n" + record + record;
}

TEST_P(UnreadMountTableTest, GivesNoAnswerButTheRecordAndErrno)
{
    MountSandbox sandbox;
    MountSandbox::makeDirs(sandbox.path("proc/self"));
    if (GetParam().mountInfo)
        MountSandbox::writeFile(sandbox.path("proc/self/mountinfo"), *GetParam().mountInfo);
    const std::string out = quelt_test::runInChroot(sandbox.top(), answers);
    // Only the records of the mount table and the results are compared.
    std::string kept;
    for (size_t at = 0, end; at < out.size(); at = end + 1) {
        end = out.find('\n', at);
        const std::string line = out.substr(at, end - at + 1);
        if (line.find("|processMountInfo|") != std::string::npos || line.rfind("single", 0) == 0 ||
            line.rfind("batch", 0) == 0)
            kept += line;
    }
    EXPECT_EQ(kept, unread(GetParam().error));
}

const UnreadCase kUnreadCases[] = {
    {"Missing", std::nullopt, ENOENT},
    {"Empty", std::string(), EIO},
    {"Garbage", std::string("this is no mount table\n"), EIO},
    {"GarbageAmongMounts", kTable + "garbage\n", EIO},
    {"CutShort", kTable.substr(0, kTable.size() - 9), EIO},
};

INSTANTIATE_TEST_SUITE_P(Tables, UnreadMountTableTest, testing::ValuesIn(kUnreadCases),
                         quelt_test::CaseName());

// Paths that need no mapping are answered without the table, singly and
// in a batch of nothing else.
TEST(ReadMountTableTest, PathsThatNeedNoMappingNeedNoTable)
{
    QUELT_REQUIRE_MOUNTS();
    MountSandbox sandbox;
    MountSandbox::makeDirs(sandbox.path("proc"));
    const std::string out = quelt_test::runInChroot(sandbox.top(), [] {
        quelt_test::refillCallBudget();
        const auto batch =
            quelt_test::normalizeBatch({std::string("relative/x"), std::string("/")});
        return quelt_test::normalizePath("relative/x").value_or("NULL") + " " +
               (batch ? (*batch)[0] + " " + (*batch)[1] : std::string("batch NULL"));
    });
    EXPECT_EQ(out, "relative/x relative/x /");
}

// The same table whole is read and maps.
TEST(ReadMountTableTest, AWholeTableMaps)
{
    QUELT_REQUIRE_MOUNTS();
    MountSandbox sandbox;
    MountSandbox::writeFile(sandbox.path("proc/self/mountinfo"), kTable);
    const std::string out = quelt_test::runInChroot(sandbox.top(), [] {
        quelt_test::refillCallBudget();
        return quelt_test::normalizePath(kBind).value_or("NULL");
    });
    EXPECT_EQ(out, "/var/log/x");
}

} // namespace
