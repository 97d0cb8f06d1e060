// A mount table read while mounts come and go must be one state of it. The
// kernel hands the table out in pieces, one read() at a time, going on
// after the last mount it listed: a mount taken away after it was listed
// and another mounted meanwhile (it comes last) both show in one reading,
// a table that never was. Here one thread takes binds A1, A2, ... away,
// listed early, one by one, each time mounting B1, B2, ... in its place
// at the end; no state of the table holds both Ak and Bk. Every batch asks
// for a path below the source of each, and an answer that maps both read
// a table that never was. A reading that the kernel marks as changed is
// made again, a few times; a table that kept changing through all of them
// gives no answer: the call is refused with EAGAIN, after a record that
// says why. Both ways to the table are held to it: libmount's parse of
// mountinfo and the kernel's mount listing.
#include <gtest/gtest.h>
#include <sys/mount.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>
#include <algorithm>
#include <cerrno>
#include <mutex>
#include <optional>
#include <stdexcept>

#include "mount_sandbox.h"
#include "log_capture.h"
#include "mounts/mount_info.h"
#include "normalize_calls.h"

namespace {

using Clock = std::chrono::steady_clock;
using quelt_test::MountSandbox;

constexpr int kSwaps = 400;
constexpr int kPadding = 200;
constexpr int kReaders = 8;

using quelt::MountTableWay;

class TornTableTest : public quelt_test::EntryPointTest,
                      public testing::WithParamInterface<MountTableWay> {
protected:
    void SetUp() override
    {
        QUELT_REQUIRE_MOUNTS();
        EntryPointTest::SetUp();
        quelt::forceMountTableWay(GetParam());
    }
    void TearDown() override { quelt::forceMountTableWay(MountTableWay::Chosen); }
};

// The indexes k of one batch for which both the path below Ak's source and
// the one below Bk's were mapped; nullopt, with the refusal's errno, when
// the batch was refused.
std::optional<std::vector<int>> bothMapped(const std::vector<std::string> &inputs, int &error)
{
    errno = 0;
    const auto results =
        quelt_test::normalizeBatch(quelt_test::BatchEntries(inputs.begin(), inputs.end()));
    error = errno;
    if (!results)
        return std::nullopt;
    std::vector<int> both;
    for (size_t k = 0; k < inputs.size() / 2; ++k) {
        if ((*results)[2 * k] != inputs[2 * k] && (*results)[2 * k + 1] != inputs[2 * k + 1])
            both.push_back(static_cast<int>(k));
    }
    return both;
}

TEST_P(TornTableTest, AnswersComeFromATableThatWas)
{
    MountSandbox sandbox;
    const std::string disk = sandbox.path("disk");
    sandbox.mount(sandbox.addDisk(64), disk, "ext4");
    const auto bindNew = [&](const std::string &name) {
        MountSandbox::makeDirs(disk + "/" + name);
        quelt_test::bindHere(disk + "/" + name, sandbox.path("points/") + name);
    };
    std::vector<std::string> inputs;
    for (int k = 0; k < kSwaps; ++k) {
        bindNew("a" + std::to_string(k));
        MountSandbox::makeDirs(disk + "/b" + std::to_string(k));
        inputs.push_back(disk + "/a" + std::to_string(k) + "/f");
        inputs.push_back(disk + "/b" + std::to_string(k) + "/f");
    }
    // Long names make a table of many pages after the A binds.
    for (int i = 0; i < kPadding; ++i)
        bindNew("padding-with-a-long-name-to-fill-pages-" + std::to_string(i));

    std::atomic<bool> stop{false};
    std::atomic<unsigned> answered{0};
    std::atomic<unsigned> refused{0};
    std::atomic<unsigned> refusedOtherwise{0};
    // The listing gives way to mountinfo when a mount it listed is gone
    // before its status is asked; most readings still take it.
    std::atomic<unsigned> byForcedWay{0};
    std::vector<std::string> torn;
    std::mutex tornLock;
    std::vector<std::thread> readers;
    for (int r = 0; r < kReaders; ++r) {
        readers.emplace_back([&] {
            while (!stop) {
                quelt_test::refillCallBudget();
                int error = 0;
                const auto both = bothMapped(inputs, error);
                answered += both.has_value();
                refused += !both && error == EAGAIN;
                refusedOtherwise += !both && error != EAGAIN;
                byForcedWay += quelt::lastMountTableWay() == GetParam();
                if (both && !both->empty()) {
                    const std::lock_guard<std::mutex> hold(tornLock);
                    torn.push_back("A" + std::to_string(both->front()) + " with B" +
                                   std::to_string(both->front()));
                }
            }
        });
    }
    std::string swapError;
    try {
        for (int k = 0; k < kSwaps; ++k) {
            const std::string a = sandbox.path("points/a" + std::to_string(k));
            if (umount2(a.c_str(), MNT_DETACH) != 0)
                throw std::runtime_error("umount " + a);
            bindNew("b" + std::to_string(k));
            std::this_thread::sleep_for(std::chrono::microseconds(3000));
        }
    } catch (const std::exception &e) {
        swapError = e.what();
    }
    stop = true;
    for (std::thread &reader : readers)
        reader.join();
    EXPECT_EQ(swapError, "");

    // Every reading that kept changing said so once, and refused its call.
    unsigned unsettled = 0;
    for (const quelt_test::LogRecord &record : quelt_test::logRecords()) {
        if (record.level == 2 && record.function == "processMountInfo") {
            ++unsettled;
            EXPECT_EQ(record.message,
                      "The mount table kept changing while it was read; it is not used");
        }
    }
    EXPECT_GT(answered.load(), 0u);
    EXPECT_GT(byForcedWay.load(), 0u);
    EXPECT_EQ(refusedOtherwise.load(), 0u);
    EXPECT_EQ(unsettled, refused.load()) << "readings that kept changing, and refused batches";
    EXPECT_TRUE(torn.empty()) << torn.size() << " of " << answered.load()
                              << " batches read a table that never was, such as "
                              << (torn.empty() ? "" : torn.front());
}

INSTANTIATE_TEST_SUITE_P(Ways, TornTableTest,
                         testing::Values(MountTableWay::MountInfo, MountTableWay::Kernel),
                         [](const testing::TestParamInfo<MountTableWay> &info) {
                             return std::string(info.param == MountTableWay::Kernel ? "Listing"
                                                                                    : "MountInfo");
                         });

} // namespace
