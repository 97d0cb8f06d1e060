// The shared library as callers load it: every symbol bound at load time,
// its log records going to the quelt_log_v2 that the loading program has.
#include <gtest/gtest.h>
#include <unistd.h>

#include "log_capture.h"
#include "mount_sandbox.h"
#include "mounts/mount_info.h"

namespace {

TEST(SharedLibraryTest, LogsThroughTheLoadingProgramsLogFunction)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root for a chroot without /proc";
    quelt_test::TempDir sandbox;
    quelt_test::TempDir::makeDirs(sandbox.path("empty"));
    const std::string seen = quelt_test::runInChroot(sandbox.path("empty"), [] {
        quelt_test::clearLog();
        const size_t found = processMountInfo().size();
        return std::to_string(found) + "\n" + quelt_test::logTranscript();
    });
    EXPECT_EQ(seen, "0\n3|processMountInfo|Unable to parse /proc/self/mountinfo\n");
}

} // namespace
