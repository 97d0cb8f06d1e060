// A configuration rewritten in place while calls read it: every answer is
// that of one version of the file, or the reader said that the file kept
// changing. A write that begins during a reading shows in the file's times
// (asked for before the reading, they take a fine-grained value at the next
// change), one under way in the bytes that change from one read to the
// next. A write already under way when a call began whose writer stopped
// in the middle of it shows in neither, and such calls are not counted;
// nor does one that began during a reading where the file system's clock
// had not ticked since the last write and the writer stopped at once. Such
// stops come with a loaded machine, so the check is a soak: it runs when
// QUELT_SOAK is set (scripts/soak), for QUELT_SOAK seconds.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <chrono>
#include <string>
#include <thread>

#include "log_capture.h"
#include "mount_sandbox.h"
#include "overlay/overlay_config.h"

namespace {

// A version of the file: the same sections and sizes in each, their lists
// written with the version's letter.
std::string version(char letter)
{
    std::string content = "[General]\nMode = normal\n[Overlay]\n";
    for (int i = 0; i < 4000; ++i)
        content += "[s" + std::to_string(i) + "-N]\nLowerDir = /" + letter + "/" +
                   std::to_string(i) + "\nMergeDir = /" + letter + "\n";
    return content;
}

// The letter of the version that config is wholly, or '?'.
char versionOf(const OverlayConfig &config, const OverlayConfig &a, const OverlayConfig &b)
{
    return config == a ? 'a' : config == b ? 'b' : '?';
}

TEST(ConfigRewriteTest, EveryAnswerIsThatOfOneVersion)
{
    const char *soak = std::getenv("QUELT_SOAK");
    if (soak == nullptr)
        GTEST_SKIP() << "a race counted over time; scripts/soak runs it";
    const int seconds = std::max(1, std::atoi(soak));
    quelt_test::TempDir dir;
    const std::string path = dir.path("system-ovl.conf");
    const std::string a = version('a'), b = version('b');
    ASSERT_EQ(a.size(), b.size());
    quelt_test::TempDir::writeFile(path, a);
    OverlayConfig configA, configB;
    ASSERT_TRUE(parseConfig(path, SystemStage::System, configA));
    quelt_test::TempDir::writeFile(path, b);
    ASSERT_TRUE(parseConfig(path, SystemStage::System, configB));

    std::atomic<bool> done{false};
    // Odd while a write is under way; each write adds two.
    std::atomic<unsigned> writes{0};
    std::thread writer([&] {
        const int fd = open(path.c_str(), O_WRONLY | O_CLOEXEC);
        for (int round = 0; !done; ++round) {
            const std::string &content = round % 2 ? b : a;
            // One write, in place: no moment shows a shorter file.
            ++writes;
            const bool whole = pwrite(fd, content.data(), content.size(), 0) ==
                               static_cast<ssize_t>(content.size());
            ++writes;
            if (!whole)
                break;
            std::this_thread::sleep_for(std::chrono::microseconds(500));
        }
        close(fd);
    });
    int mixed = 0, unsettled = 0, calls = 0, insideAWrite = 0;
    std::string first;  // what the first answer of no version was
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (std::chrono::steady_clock::now() < end) {
        quelt_test::clearLog();
        OverlayConfig config;
        const unsigned before = writes;
        const bool parsed = parseConfig(path, SystemStage::System, config);
        const bool beganInsideAWrite = before % 2 == 1;
        ++calls;
        const std::string log = quelt_test::logTranscript();
        if (log.find("changed while it was read") != std::string::npos) {
            ++unsettled;
            EXPECT_EQ(log, "2|parseConfig|file " + path +
                               " changed while it was read, 4 times; the last reading is used\n");
            continue;
        }
        if (!parsed || versionOf(config, configA, configB) == '?') {
            if (beganInsideAWrite) {
                ++insideAWrite;
                continue;
            }
            if (mixed++ == 0)
                first = (parsed ? "a mixed answer" : "a refusal: " + log);
        }
    }
    done = true;
    writer.join();
    EXPECT_EQ(mixed, 0) << "of " << calls << " calls (" << unsettled << " saw no settled file, "
                        << insideAWrite << " began inside a write); the first was " << first;
}

} // namespace
