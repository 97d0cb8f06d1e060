#include "mounts/mount_table_costs.h"

#include <time.h>

#include <algorithm>
#include <atomic>

namespace quelt {

namespace {

// Costs per mount in 1/16 ns; 0: not timed yet.
constexpr std::uint64_t kScale = 16;
constexpr std::uint64_t kFailed = std::uint64_t(1) << 62;
// Readings of each way, taken in turn, before either is preferred: the
// first is not timed (it maps and faults in the memory that the later ones
// find in place, and would make its way look dearer than it is), the
// others are averaged, so that one reading made slow by a cold cache does
// not decide.
constexpr std::uint64_t kLearningReadings = 5;
// Later readings move a way's cost by an eighth of what they differ by.
constexpr std::uint64_t kWeightOfOne = 8;
// The dearer way is tried again after this many readings for each time it
// cost as much as the cheaper one: at 1.3 times, every 83rd reading; at
// ten times, every 640th; never less often than every 4,096th. So a probe
// adds some 0.4% to what the readings cost, however much dearer it is.
constexpr double kProbeEvery = 64;
constexpr double kSeldomest = 4096;

struct WayCost {
    std::atomic<std::uint64_t> cost{0};
    std::atomic<std::uint64_t> readings{0};  // timed, untimed and failed
};

WayCost g_ways[2];
std::atomic<std::uint64_t> g_sinceProbe{0};

WayCost &wayCost(MountTableWay way)
{
    return g_ways[way == MountTableWay::Kernel ? 1 : 0];
}

} // namespace

MountTableWay cheaperWay()
{
    const WayCost &mountInfo = wayCost(MountTableWay::MountInfo);
    const WayCost &kernel = wayCost(MountTableWay::Kernel);
    const std::uint64_t mountInfoReadings = mountInfo.readings.load(std::memory_order_relaxed);
    const std::uint64_t kernelReadings = kernel.readings.load(std::memory_order_relaxed);
    // Learning: the ways in turn, mountinfo first, the way of every other
    // namespace.
    if (mountInfoReadings < kLearningReadings || kernelReadings < kLearningReadings)
        return kernelReadings < mountInfoReadings ? MountTableWay::Kernel : MountTableWay::MountInfo;
    const std::uint64_t mountInfoCost = mountInfo.cost.load(std::memory_order_relaxed);
    const std::uint64_t kernelCost = kernel.cost.load(std::memory_order_relaxed);
    const bool kernelCheaper = kernelCost < mountInfoCost;
    const double cheap =
        static_cast<double>(std::max<std::uint64_t>(std::min(kernelCost, mountInfoCost), 1));
    const double dear = static_cast<double>(std::max(kernelCost, mountInfoCost));
    const auto interval = static_cast<std::uint64_t>(std::min(kProbeEvery * dear / cheap, kSeldomest));
    if (g_sinceProbe.fetch_add(1, std::memory_order_relaxed) + 1 >= interval) {
        g_sinceProbe.store(0, std::memory_order_relaxed);
        return kernelCheaper ? MountTableWay::MountInfo : MountTableWay::Kernel;
    }
    return kernelCheaper ? MountTableWay::Kernel : MountTableWay::MountInfo;
}

void costSeen(MountTableWay way, std::int64_t cpuNs, std::size_t mounts)
{
    WayCost &of = wayCost(way);
    const std::uint64_t before = of.readings.fetch_add(1, std::memory_order_relaxed);
    if (before == 0 || cpuNs <= 0 || mounts == 0)
        return;
    const std::uint64_t seen =
        std::max<std::uint64_t>(static_cast<std::uint64_t>(cpuNs) * kScale / mounts, 1);
    const std::uint64_t cost = of.cost.load(std::memory_order_relaxed);
    const std::uint64_t other = wayCost(way == MountTableWay::Kernel ? MountTableWay::MountInfo
                                                                     : MountTableWay::Kernel)
                                    .cost.load(std::memory_order_relaxed);
    // The mean of the timed readings while learning, then a moving mean; a
    // way that failed before counts afresh. A reading of the dearer way, a
    // rare probe, moves its cost half-way: a cost that a bad moment made
    // too high is mended within a probe or two.
    const bool dearer = before >= kLearningReadings && other != 0 && cost > other;
    const std::uint64_t weight = dearer ? 2 : std::min(before, kWeightOfOne);
    const std::uint64_t mean =
        cost == 0 || cost >= kFailed ? seen : ((weight - 1) * cost + seen) / weight;
    of.cost.store(std::max<std::uint64_t>(mean, 1), std::memory_order_relaxed);
}

void wayFailed(MountTableWay way)
{
    WayCost &of = wayCost(way);
    of.readings.fetch_add(1, std::memory_order_relaxed);
    of.cost.store(kFailed, std::memory_order_relaxed);
}

std::int64_t threadCpuNs()
{
    timespec now{};
    if (clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now) != 0)
        return 0;
    return static_cast<std::int64_t>(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
}

void forgetMountTableCosts()
{
    for (WayCost &way : g_ways) {
        way.cost.store(0);
        way.readings.store(0);
    }
    g_sinceProbe.store(0);
}

} // namespace quelt
