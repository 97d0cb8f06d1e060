// The entry points on many threads at once, against real mounts: every
// accepted answer is right, every refusal is the call budget's, the budget
// hands out no more calls than its refill allows, and a mount table that
// changes while it is read gives answers or refusals, never a crash.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "host_layout_test.h"
#include "quelt_core.h"

namespace {

using std::chrono::milliseconds;
using Clock = std::chrono::steady_clock;

constexpr int kThreads = 16;
const std::string kRateLimitMessage = "pathNormalize call rate limit exceeded, rejecting request";

struct Probe {
    std::string path;
    std::vector<std::string> answers;  // what a correct answer may be
};

// What one thread saw; merged after the threads are joined.
struct Tally {
    unsigned accepted = 0;
    unsigned refused = 0;
    std::vector<std::string> wrong;

    void add(const Tally &other)
    {
        accepted += other.accepted;
        refused += other.refused;
        wrong.insert(wrong.end(), other.wrong.begin(), other.wrong.end());
    }
};

bool isAnswer(const Probe &probe, const char *result)
{
    for (const std::string &answer : probe.answers)
        if (answer == result)
            return true;
    return false;
}

void normalizeOne(const Probe &probe, Tally &tally)
{
    char *result = pathNormalize(probe.path.c_str());
    if (result == nullptr) {
        ++tally.refused;
        return;
    }
    ++tally.accepted;
    if (!isAnswer(probe, result))
        tally.wrong.push_back(probe.path + " -> " + result);
    std::free(result);
}

// One batch of every probe: refused whole, or every entry right.
void normalizeBatch(const std::vector<Probe> &probes, Tally &tally)
{
    std::vector<const char *> paths;
    for (const Probe &probe : probes)
        paths.push_back(probe.path.c_str());
    path_normalize_result_t *result = batchPathNormalize(paths.data(), paths.size());
    if (result == nullptr) {
        ++tally.refused;
        return;
    }
    ++tally.accepted;
    if (result->count != probes.size())
        tally.wrong.push_back("a batch of " + std::to_string(result->count) + " results");
    for (size_t i = 0; i < result->count && i < probes.size(); ++i) {
        if (result->paths[i] == nullptr)
            tally.wrong.push_back("batch: " + probes[i].path + " -> NULL");
        else if (!isAnswer(probes[i], result->paths[i]))
            tally.wrong.push_back("batch: " + probes[i].path + " -> " + result->paths[i]);
    }
    freeBatchPathNormalize(result);
}

// Every other call of a thread is a batch.
void normalizeSome(const std::vector<Probe> &probes, size_t i, Tally &tally)
{
    if (i % 2 == 0)
        normalizeBatch(probes, tally);
    else
        normalizeOne(probes[i % probes.size()], tally);
}

// Runs body(thread index, tally) on that many threads until all return.
Tally onThreads(int threads, const std::function<void(int, Tally &)> &body)
{
    std::vector<Tally> tallies(static_cast<size_t>(threads));
    std::vector<std::thread> running;
    for (int t = 0; t < threads; ++t)
        running.emplace_back([&body, &tallies, t] { body(t, tallies[static_cast<size_t>(t)]); });
    for (std::thread &thread : running)
        thread.join();
    Tally total;
    for (const Tally &tally : tallies)
        total.add(tally);
    return total;
}

// The entry points' records: level 2 only for the call budget, nothing at
// level 3. Returns how many budget refusals were logged.
unsigned budgetRefusalsLogged(std::vector<std::string> &unexpected)
{
    unsigned refusals = 0;
    for (const quelt_test::LogRecord &r : quelt_test::logRecords()) {
        if (r.function != "pathNormalize" && r.function != "batchPathNormalize")
            continue;
        if (r.level == 2 && r.message == kRateLimitMessage)
            ++refusals;
        else if (r.level >= 2)
            unexpected.push_back(std::to_string(r.level) + "|" + r.message);
    }
    return refusals;
}

// A concurrent call that resolves a path below the mount holds it for a
// moment, and umount refuses a mount in use: try again, a while.
void unmountWhenFree(quelt_test::MountSandbox &sandbox, const std::string &target)
{
    for (int attempt = 0;; ++attempt) {
        try {
            sandbox.unmount(target);
            return;
        } catch (const std::runtime_error &) {
            if (attempt == 1000)
                throw;
            std::this_thread::sleep_for(milliseconds(1));
        }
    }
}

class ConcurrencyTest : public quelt_test::HostLayoutTest {
protected:
    std::vector<Probe> layoutProbes() const
    {
        return {
            {layout->deployVar + "/log/messages", {layout->var + "/log/messages"}},
            {layout->srvData + "/f", {layout->data + "/f"}},
            {"/tmproot/quelt-none/x", {"/sysroot/quelt-none/x"}},
            // /tmp on a test machine is no link to /var/tmp: no fold.
            {"/var/tmp/quelt-none", {"/var/tmp/quelt-none"}},
            {"relative/path", {"relative/path"}},
        };
    }
};

// 16 threads, each calling pathNormalize or batchPathNormalize every 40 ms
// for 3 s: about three times what the budget refills, so that it refuses
// some calls all along. A batch costs one call like a single path.
TEST_F(ConcurrencyTest, SixteenThreadsShareTheCallBudgetAndGetRightAnswers)
{
    const std::vector<Probe> probes = layoutProbes();
    const auto runTime = milliseconds(3000);
    const auto pace = milliseconds(40);

    const std::int64_t startNs = quelt::monotonicNowNs();
    quelt_test::refillCallBudget();
    const Tally total = onThreads(kThreads, [&](int t, Tally &tally) {
        const auto end = Clock::now() + runTime;
        for (size_t i = static_cast<size_t>(t); Clock::now() < end; ++i) {
            normalizeSome(probes, i, tally);
            std::this_thread::sleep_for(pace);
        }
    });
    const std::int64_t endNs = quelt::monotonicNowNs();

    EXPECT_TRUE(total.wrong.empty()) << testing::PrintToString(total.wrong);
    // A full bucket, then one call for every whole 10 ms at most.
    const std::int64_t allowed =
        static_cast<std::int64_t>(quelt::kBucketCapacity) + (endNs - startNs) / quelt::kRefillPeriodNs;
    EXPECT_LE(static_cast<std::int64_t>(total.accepted), allowed);
    EXPECT_GT(total.accepted, quelt::kBucketCapacity) << "the budget never refilled";
    EXPECT_GT(total.refused, 0u) << "the calls never outran the budget";

    std::vector<std::string> unexpected;
    EXPECT_EQ(budgetRefusalsLogged(unexpected), total.refused);
    EXPECT_TRUE(unexpected.empty()) << testing::PrintToString(unexpected);
}

// One thread binds a directory of the deployment's var elsewhere and takes
// it away again, and mounts and unmounts a tmpfs, while eight threads read
// the mount table through pathNormalize and batchPathNormalize.
TEST_F(ConcurrencyTest, MountsComingAndGoingGiveAnswersOrRefusals)
{
    const std::string lib = layout->deployVar + "/lib";
    const std::string extra = sandbox->path("extra");
    const std::string scratch = sandbox->path("scratch");
    // The answer for a path below lib while it is bound at extra as well.
    sandbox->bind(lib, extra);
    char *whileBound = pathNormalize((lib + "/x").c_str());
    ASSERT_NE(whileBound, nullptr);
    const std::string boundAnswer = whileBound;
    std::free(whileBound);
    sandbox->unmount(extra);

    std::vector<Probe> probes = layoutProbes();
    probes.push_back({lib + "/x", {layout->var + "/lib/x", boundAnswer}});

    std::atomic<bool> stop{false};
    std::atomic<unsigned> cycles{0};
    std::string mountError;
    std::thread mounter([&] {
        try {
            const auto end = Clock::now() + milliseconds(2000);
            while (Clock::now() < end && cycles < 400) {
                sandbox->bind(lib, extra);
                sandbox->mount("tmpfs", scratch, "tmpfs");
                unmountWhenFree(*sandbox, extra);
                unmountWhenFree(*sandbox, scratch);
                ++cycles;
            }
        } catch (const std::exception &e) {
            mountError = e.what();
        }
        stop = true;
    });
    const Tally total = onThreads(8, [&](int t, Tally &tally) {
        for (size_t i = static_cast<size_t>(t); !stop; ++i) {
            quelt_test::refillCallBudget();  // the budget is not what is tested here
            normalizeSome(probes, i, tally);
        }
    });
    mounter.join();

    EXPECT_EQ(mountError, "");
    EXPECT_GT(cycles.load(), 0u);
    EXPECT_GT(total.accepted, 0u);
    EXPECT_TRUE(total.wrong.empty()) << testing::PrintToString(total.wrong);
    std::vector<std::string> unexpected;
    budgetRefusalsLogged(unexpected);
    EXPECT_TRUE(unexpected.empty()) << testing::PrintToString(unexpected);
}

} // namespace
