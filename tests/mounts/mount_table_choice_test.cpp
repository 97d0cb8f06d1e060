// In a service's mount namespace (the root mount a slave) the live table
// may be read two ways, libmount's parse of mountinfo and the kernel's
// mount listing, which give the same records: the one that costs the
// process less is taken, and the other now and then, to see whether that
// changed. A test seam makes one way's reading slow, as a kernel whose
// mountinfo walks peer groups makes that one; the other is then taken,
// with the same answers.
#include <gtest/gtest.h>

#include <sched.h>
#include <sys/mount.h>

#include <algorithm>
#include <functional>
#include <string>

#include "mount_sandbox.h"
#include "mounts/kernel_mounts.h"
#include "mounts/mount_info.h"
#include "normalize/engine.h"

namespace {

using quelt::MountTableWay;
using quelt_test::ChrootImageLayout;
using quelt_test::MountSandbox;

constexpr std::int64_t kSlowNs = 3'000'000;  // far more than either reading
constexpr int kCalls = 40;

// Chosen: both ways are slow, the listing twice as slow as mountinfo, so
// that the one that costs more is known whatever else the machine does.
MountTableWay g_slowWay = MountTableWay::Chosen;

// Burns the thread's CPU after each reading of the slow way, within what
// is timed of it.
void slowDown(MountTableWay way)
{
    if (way != g_slowWay && g_slowWay != MountTableWay::Chosen)
        return;
    const bool twice = g_slowWay == MountTableWay::Chosen && way == MountTableWay::Kernel;
    const std::int64_t end = quelt::threadCpuNs() + (twice ? 2 : 1) * kSlowNs;
    while (quelt::threadCpuNs() < end) {
    }
}

// The calling process in a copy of its mount namespace whose mounts are
// slaves of the ones copied, as a service's namespace is made.
bool enterSlaveCopy()
{
    return mount(nullptr, "/", nullptr, MS_REC | MS_SHARED, nullptr) == 0 &&
           unshare(CLONE_NEWNS) == 0 &&
           mount(nullptr, "/", nullptr, MS_REC | MS_SLAVE, nullptr) == 0 &&
           quelt::rootMountIsSlave();
}

struct Readings {
    int byMountInfo = 0, byKernel = 0, wrong = 0;
};

// With the way given slowed down, from no cost seen: how many of so many
// single calls read the table each way, and how many answers differ from
// the one of an untouched call.
Readings readingsWith(MountTableWay slow, const std::string &path, const std::string &answer,
                      int calls)
{
    quelt::forgetMountTableCosts();
    g_slowWay = slow;
    quelt::setMountTableReadingHook(slowDown);
    Readings readings;
    for (int call = 0; call < calls; ++call) {
        readings.wrong += _pathNormalize(path) != answer;
        (quelt::lastMountTableWay() == MountTableWay::Kernel ? readings.byKernel
                                                              : readings.byMountInfo)++;
    }
    quelt::setMountTableReadingHook(nullptr);
    quelt::forgetMountTableCosts();
    return readings;
}

std::string shown(const Readings &r)
{
    return "mountinfo " + std::to_string(r.byMountInfo) + ", listing " +
           std::to_string(r.byKernel) + ", wrong " + std::to_string(r.wrong);
}

std::string readingsWith(MountTableWay slow, const std::string &path, const std::string &answer)
{
    return shown(readingsWith(slow, path, answer, kCalls));
}

// The path every test asks about.
const std::string kPath = "/sysroot/ostree/deploy/os/var/log/messages";

// What body returns, run in a slave copy of a booted system's namespace.
std::string inServiceNamespace(const std::function<std::string(const std::string &)> &body)
{
    MountSandbox sandbox;
    const ChrootImageLayout layout(sandbox, quelt_test::ImageBoot::Booted);
    return quelt_test::runInChroot(layout.root, [&body] {
        return enterSlaveCopy() ? body(kPath) : std::string("no slave copy");
    });
}

TEST(MountTableChoiceTest, TheWayThatCostLessIsTaken)
{
    QUELT_REQUIRE_MOUNTS();
    const std::string seen = inServiceNamespace([](const std::string &path) {
        const std::string answer = _pathNormalize(path);
        // The ways are read in turn, five readings each, to learn what they
        // cost (mountinfo first; the first reading is not timed), then the
        // cheaper one: the dearer one is tried again after 64 readings for
        // each time it costs the cheaper one, here far more than 40.
        return readingsWith(MountTableWay::MountInfo, path, answer) + "\n" +
               readingsWith(MountTableWay::Kernel, path, answer) + "\n" + answer;
    });
    EXPECT_EQ(seen, "mountinfo 5, listing 35, wrong 0\n"
                    "mountinfo 35, listing 5, wrong 0\n"
                    "/var/log/messages");
}

// Where one way costs twice the other, it is tried again after some 64
// readings for each time it costs the other: over 300 readings, the five
// that learn its cost and a probe or a few, far from every other reading.
TEST(MountTableChoiceTest, TheDearerWayIsTriedAgainNowAndThen)
{
    QUELT_REQUIRE_MOUNTS();
    const std::string seen = inServiceNamespace([](const std::string &path) {
        const Readings r = readingsWith(MountTableWay::Chosen, path, _pathNormalize(path), 300);
        const bool seldom = r.byKernel >= 6 && r.byKernel <= 12;
        return std::string(seldom ? "now and then" : shown(r)) + ", wrong " +
               std::to_string(r.wrong);
    });
    EXPECT_EQ(seen, "now and then, wrong 0");
}

// mountinfo slow only while the ways are learned (a bad moment), the
// listing slow all along, by far more than either reading costs, also in a
// sanitizer's build: the listing is taken first, and the probes of
// mountinfo, each moving its cost half-way to what it costs now, bring it
// back within some 1,300 readings.
int g_readingsOfMountInfo = 0;

void badMomentForMountInfo(MountTableWay way)
{
    std::int64_t slow = 0;
    if (way == MountTableWay::Kernel)
        slow = 1'000'000;
    else if (++g_readingsOfMountInfo <= 5)
        slow = 10'000'000;
    const std::int64_t end = quelt::threadCpuNs() + slow;
    while (quelt::threadCpuNs() < end) {
    }
}

TEST(MountTableChoiceTest, AWayThatABadMomentMadeDearIsTakenAgain)
{
    QUELT_REQUIRE_MOUNTS();
    const std::string seen = inServiceNamespace([](const std::string &path) {
        quelt::forgetMountTableCosts();
        quelt::setMountTableReadingHook(badMomentForMountInfo);
        int listedFirst = 0, mountInfoLast = 0;
        for (int call = 0; call < 2000; ++call) {
            _pathNormalize(path);
            const bool listed = quelt::lastMountTableWay() == MountTableWay::Kernel;
            listedFirst += call >= 10 && call < 110 && listed;
            mountInfoLast += call >= 1800 && !listed;
        }
        quelt::setMountTableReadingHook(nullptr);
        quelt::forgetMountTableCosts();
        return "listing first: " + std::string(listedFirst >= 95 ? "yes" : "no") +
               ", mountinfo last: " + (mountInfoLast >= 190 ? "yes" : std::to_string(mountInfoLast));
    });
    EXPECT_EQ(seen, "listing first: yes, mountinfo last: yes");
}

// Where the root mount is no slave, mountinfo is read, whatever it costs.
TEST(MountTableChoiceTest, ARootThatIsNoSlaveReadsMountInfo)
{
    QUELT_REQUIRE_MOUNTS();
    MountSandbox sandbox;
    const ChrootImageLayout layout(sandbox, quelt_test::ImageBoot::Booted);
    const std::string seen = quelt_test::runInChroot(layout.root, [] {
        return std::string(quelt::rootMountIsSlave() ? "slave\n" : "") +
               readingsWith(MountTableWay::MountInfo, kPath, _pathNormalize(kPath));
    });
    EXPECT_EQ(seen, "mountinfo 40, listing 0, wrong 0");
}

} // namespace
