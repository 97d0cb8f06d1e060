// Memory exhaustion at every allocation of each C entry point: with the
// first allocation failing, then the second, and so on until a call
// completes untouched, every call gives its failure value or the right
// result, never crashes, and leaves nothing allocated behind.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <new>
#include <string>
#include <thread>
#include <vector>

#include "allocation_sweep.h"
#include "allocation_watch.h"
#include "call_budget.h"
#include "c_results.h"
#include "log_capture.h"
#include "mount_sandbox.h"
#include "base/kept_blocks.h"
#include "base/path_text.h"
#include "quelt_core.h"

namespace {

using quelt_test::CallOutcome;
using quelt_test::MountSandbox;

// Each judge compares without allocating, then releases what it was given.

CallOutcome judgeString(char *result, const std::string &expected)
{
    if (result == nullptr)
        return CallOutcome::Failed;
    const bool right = expected == result;
    std::free(result);
    return right ? CallOutcome::Correct : CallOutcome::Wrong;
}

// A normalization that fails for want of memory says so in errno.
CallOutcome judgeNormalized(char *result, const std::string &expected)
{
    if (result == nullptr)
        return errno == ENOMEM ? CallOutcome::Failed : CallOutcome::Wrong;
    return judgeString(result, expected);
}

CallOutcome judgeBatch(path_normalize_result_t *result, const std::vector<std::string> &expected)
{
    if (result == nullptr)
        return errno == ENOMEM ? CallOutcome::Failed : CallOutcome::Wrong;
    bool right = result->count == expected.size() && result->paths != nullptr;
    for (size_t i = 0; right && i < expected.size(); ++i)
        right = result->paths[i] != nullptr && expected[i] == result->paths[i];
    freeBatchPathNormalize(result);
    return right ? CallOutcome::Correct : CallOutcome::Wrong;
}

// A listing must come back whole and in the stream's order, which stays the
// same while the tree does; a failed one leaves the counter at 0.
CallOutcome judgeList(char **list, int count, const std::vector<std::string> &expected)
{
    if (list == nullptr)
        return count == 0 ? CallOutcome::Failed : CallOutcome::Wrong;
    bool right = count == static_cast<int>(expected.size());
    for (int i = 0; i < count; ++i) {
        right = right && expected[static_cast<size_t>(i)] == list[i];
        std::free(list[i]);
    }
    std::free(list);
    return right ? CallOutcome::Correct : CallOutcome::Wrong;
}

// "YYYY-MM-DD HH:MM:SS"
CallOutcome judgeTimeText(char *text)
{
    if (text == nullptr)
        return CallOutcome::Failed;
    const char *shape = "dddd-dd-dd dd:dd:dd";
    bool right = true;
    size_t i = 0;
    for (; shape[i] != '\0'; ++i)
        right = right && (shape[i] == 'd' ? std::isdigit(static_cast<unsigned char>(text[i])) != 0
                                          : text[i] == shape[i]);
    right = right && text[i] == '\0';
    std::free(text);
    return right ? CallOutcome::Correct : CallOutcome::Wrong;
}

std::string sweepLine(const std::string &name, const quelt_test::SweepReport &report)
{
    return name + ": " + (report.clean() ? "clean\n" : report.text());
}


// Inside a chroot that is a whole image-based system, with its overlay
// configuration: the mount table, the configuration file and the engine
// all allocate.
TEST(AllocationFailureTest, NormalizationEntryPointsFailCleanlyAtEveryAllocation)
{
    QUELT_REQUIRE_ALLOCATION_WATCH();
    QUELT_REQUIRE_MOUNTS();
    MountSandbox sandbox;
    const quelt_test::ChrootImageLayout layout(sandbox);
    quelt_test::addToolsOverlay(sandbox, layout);
    MountSandbox::writeFile(layout.outside("/ostree/pkgs/system-ovl.conf"),
                            quelt_test::kToolsOverlayConfig);
    const std::vector<std::pair<std::string, std::string>> probes = {
        {"/sysroot/ostree/deploy/os/var/log/messages", "/var/log/messages"},
        {"/sysroot/layers/d1/tools-upper/etc/tool.conf", "/opt/tools/etc/tool.conf"},
        {"/sysroot/ostree/deploy/os/deploy/abc.0/etc/passwd", "/etc/passwd"},
    };

    const std::string out = quelt_test::runInChroot(layout.root, [&probes] {
        std::string text;
        for (const auto &[path, expected] : probes) {
            text += sweepLine("pathNormalize " + path, quelt_test::failEachAllocation([&] {
                quelt_test::refillCallBudget();
                errno = 0;
                return judgeNormalized(pathNormalize(path.c_str()), expected);
            }));
        }
        std::vector<const char *> inputs;
        std::vector<std::string> expected;
        for (const auto &probe : probes) {
            inputs.push_back(probe.first.c_str());
            expected.push_back(probe.second);
        }
        text += sweepLine("batchPathNormalize", quelt_test::failEachAllocation([&] {
            quelt_test::refillCallBudget();
            errno = 0;
            return judgeBatch(batchPathNormalize(inputs.data(), inputs.size()), expected);
        }));
        return text;
    });
    std::string clean;
    for (const auto &probe : probes)
        clean += "pathNormalize " + probe.first + ": clean\n";
    EXPECT_EQ(out, clean + "batchPathNormalize: clean\n");
}

// The first call of a thread that has called nothing before, with each of
// its allocations failing in turn: whatever it would set up for the thread
// fails like any later allocation (NULL, ENOMEM), and nothing of the call
// stays allocated on the thread's behalf.
TEST(AllocationFailureTest, AThreadsFirstCallFailsCleanlyAtEveryAllocation)
{
    QUELT_REQUIRE_ALLOCATION_WATCH();
    QUELT_REQUIRE_MOUNTS();
    MountSandbox sandbox;
    const quelt_test::ChrootImageLayout layout(sandbox);
    const std::string path = "/sysroot/ostree/deploy/os/var/log/messages";
    const std::string shown = "/var/log/messages";
    const std::vector<std::string> batchShown = {shown};
    const std::string out = quelt_test::runInChroot(layout.root, [&] {
        const char *inputs[] = {path.c_str()};
        return sweepLine("pathNormalize", quelt_test::failEachAllocationOnNewThreads([&] {
                   quelt_test::refillCallBudget();
                   errno = 0;
                   return judgeNormalized(pathNormalize(path.c_str()), shown);
               })) +
               sweepLine("batchPathNormalize", quelt_test::failEachAllocationOnNewThreads([&] {
                   quelt_test::refillCallBudget();
                   errno = 0;
                   return judgeBatch(batchPathNormalize(inputs, 1), batchShown);
               }));
    });
    EXPECT_EQ(out, "pathNormalize: clean\nbatchPathNormalize: clean\n");
}

// What calls keep for later calls is the process's, whatever the number of
// threads that made them: threads that called once each and wait hold
// nothing of their calls on the heap, and the process keeps no more blocks
// than one call needs.
TEST(AllocationFailureTest, WhatCallsKeepIsTheProcesssNotEachThreads)
{
    QUELT_REQUIRE_ALLOCATION_WATCH();
    QUELT_REQUIRE_MOUNTS();
    MountSandbox sandbox;
    const quelt_test::ChrootImageLayout layout(sandbox);
    const std::string out = quelt_test::runInChroot(layout.root, [] {
        constexpr int kThreads = 8;
        std::mutex lock;
        std::condition_variable changed;
        int called = 0;
        bool release = false;
        std::string left;
        std::vector<std::thread> waiting;
        for (int t = 0; t < kThreads; ++t) {
            waiting.emplace_back([&] {
                std::string seen;
                {
                    quelt_test::AllocationWatch watch;
                    quelt_test::refillCallBudget();
                    std::free(pathNormalize("/sysroot/ostree/deploy/os/var/log/messages"));
                    quelt_test::clearLog();  // the records are the log's, not the call's
                    if (watch.unfreed() + watch.unfreedNew() > 0)
                        seen = std::to_string(watch.unfreed()) + " C and " +
                               std::to_string(watch.unfreedNew()) + " C++ blocks left\n";
                }
                std::unique_lock<std::mutex> hold(lock);
                left += seen;
                ++called;
                changed.notify_all();
                changed.wait(hold, [&] { return release; });
            });
            // One watch at a time: each thread calls once the last is done.
            std::unique_lock<std::mutex> hold(lock);
            changed.wait(hold, [&] { return called == t + 1; });
        }
        const std::size_t kept = quelt::keptBlocksState().blocks;
        {
            std::lock_guard<std::mutex> hold(lock);
            release = true;
        }
        changed.notify_all();
        for (std::thread &thread : waiting)
            thread.join();
        return left + "kept blocks: " + (kept <= quelt::kKeptBlocks ? "few" : std::to_string(kept));
    });
    EXPECT_EQ(out, "kept blocks: few");
}

// A path that does not resolve comes back as it is; one that could not be
// resolved for want of memory must not pass for resolved, or the mount
// table would be read through a symbolic link unresolved.
TEST(AllocationFailureTest, CanonicalizingRaisesExhaustionRatherThanPassingAPathOff)
{
    QUELT_REQUIRE_ALLOCATION_WATCH();
    MountSandbox dir;
    MountSandbox::writeFile(dir.path("real/x"), "x");
    ASSERT_EQ(symlink("real", dir.path("link").c_str()), 0);
    const std::string path = dir.path("link/x");
    const std::string resolved = dir.path("real/x");
    const quelt_test::SweepReport report = quelt_test::failEachAllocation([&] {
        try {
            return canonicalizePath(path) == resolved ? CallOutcome::Correct : CallOutcome::Wrong;
        } catch (const std::bad_alloc &) {
            return CallOutcome::Failed;
        }
    });
    EXPECT_TRUE(report.clean()) << report.text();
}

class FileUtilityAllocationTest : public testing::Test {
protected:
    void SetUp() override
    {
        QUELT_REQUIRE_ALLOCATION_WATCH();
        MountSandbox::writeFile(dir.path("top/a/f1"), "1");
        MountSandbox::writeFile(dir.path("top/a/b/f2"), "2");
        MountSandbox::writeFile(dir.path("top/g"), "3");
        ASSERT_EQ(symlink("a", dir.path("top/l").c_str()), 0);
    }

    void expectCleanSweep(const std::function<CallOutcome()> &call,
                          quelt_test::Retained retained = quelt_test::Retained::Nothing)
    {
        const quelt_test::SweepReport report = quelt_test::failEachAllocation(call, retained);
        EXPECT_TRUE(report.clean()) << report.text();
    }

    MountSandbox dir;  // a temporary directory; nothing is mounted
};

TEST_F(FileUtilityAllocationTest, ListingsFailWholeAtEveryAllocation)
{
    const std::string top = dir.path("top");
    const std::pair<const char *, char **(*)(const char *, int *)> listings[] = {
        {"get_file_list_from_dir", get_file_list_from_dir},
        {"get_path_list_from_dir", get_path_list_from_dir},
        {"get_dir_list", get_dir_list},
    };
    for (const auto &[name, list] : listings) {
        SCOPED_TRACE(name);
        const std::vector<std::string> expected = quelt_test::listing(list, top);
        ASSERT_FALSE(expected.empty());
        expectCleanSweep([&] {
            int count = 0;
            char **paths = list(top.c_str(), &count);
            return judgeList(paths, count, expected);
        });
    }
}

TEST_F(FileUtilityAllocationTest, AbsolutePathsFailCleanlyAtEveryAllocation)
{
    ASSERT_EQ(chdir(dir.top().c_str()), 0);
    const std::pair<const char *, std::string> cases[] = {
        {"top/a/", dir.path("top/a")},
        {"top/l", dir.path("top/l")},  // a link: its directory resolved, its name kept
        {"l", dir.path("l")},          // the same, the directory being the working one
    };
    ASSERT_EQ(symlink("top/a", "l"), 0);
    for (const auto &[path, expected] : cases) {
        SCOPED_TRACE(path);
        expectCleanSweep([path = path, &expected = expected] {
            return judgeString(get_absolute_path(path), expected);
        });
    }
    ASSERT_EQ(chdir("/"), 0);
}

TEST_F(FileUtilityAllocationTest, StringAndTimeHelpersFailCleanlyAtEveryAllocation)
{
    {
        SCOPED_TRACE("strrpc");
        expectCleanSweep([] { return judgeString(strrpc("a.b.c", ".", ".."), "a..b..c"); });
        expectCleanSweep([] { return judgeString(strrpc("abcabc", "b", nullptr), "acac"); });
    }
    SCOPED_TRACE("get_time_str");
    // setlocale() keeps the names of the locale it sets until the next call.
    expectCleanSweep([] { return judgeTimeText(get_time_str()); },
                     quelt_test::Retained::SteadyState);
}

} // namespace
