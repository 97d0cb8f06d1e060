// quelt-bench: one normalization against the floors it cannot go below,
// and, on this process's own mount table, the directory listings on trees
// 250 to 1,000 levels deep.
//
//   quelt-bench [BENCHMARK FLAGS]             on this process's own mount table
//   quelt-bench --quelt-mounts=N [FLAGS]      (root) in a private mount namespace
//                                             holding N bind mounts and an overlay
//                                             configuration, chrooted
//   --quelt-sections=K   overlay sections of that configuration (default 50)
//   --quelt-path=P       the single-call path (default: one that a mapping maps)
//   --quelt-smoke        one iteration of each benchmark
//   --quelt-threads=T    also the resident memory of a process whose T
//                        threads (and, apart, whose one thread) have each
//                        made a few single calls (default 64; 0: not)
//   --quelt-service=host|slave   a service's host: the N binds one shared
//                        peer group, the namespace copied by 16 others;
//                        measured in it (host) or in a slave copy of it
//                        (slave), as a service of that host is
//
// After Google Benchmark's report, one line "summary key=value ..." gives
// the medians in microseconds, the system calls and the minor page faults
// of one single call; bench/run reads it.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <functional>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "bench_cases.h"
#include "bench_system.h"
#include "floors.h"
#include "listing_depth.h"
#include "log_counter.h"
#include "page_faults.h"
#include "quelt_sandbox.h"
#include "normalize/mapping_pipeline.h"
#include "normalize/batch_engine.h"
#include "normalize/engine.h"
#include "summary_reporter.h"
#include "system_calls.h"
#include "thread_memory.h"

namespace {

constexpr int kSkipped = 77;  // CTest's "skipped" for a run that needs root

struct Options {
    long mounts = -1;  // -1: this process's own mount table
    unsigned sections = 50;
    std::string path;
    bool smoke = false;
    unsigned threads = 64;
    std::string service;  // "", "host" or "slave"
};

constexpr unsigned kNamespaceCopies = 16;

bool takeValue(const char *arg, const char *flag, std::string &value)
{
    const size_t length = std::strlen(flag);
    if (std::strncmp(arg, flag, length) != 0 || arg[length] != '=')
        return false;
    value = arg + length + 1;
    return true;
}

// Takes the program's own flags out of argv, leaving Google Benchmark's.
Options takeOptions(int &argc, char **argv)
{
    Options options;
    int kept = 1;
    for (int i = 1; i < argc; ++i) {
        std::string value;
        if (takeValue(argv[i], "--quelt-mounts", value))
            options.mounts = std::strtol(value.c_str(), nullptr, 10);
        else if (takeValue(argv[i], "--quelt-sections", value))
            options.sections = static_cast<unsigned>(std::strtoul(value.c_str(), nullptr, 10));
        else if (takeValue(argv[i], "--quelt-path", value))
            options.path = value;
        else if (takeValue(argv[i], "--quelt-service", value))
            options.service = value;
        else if (takeValue(argv[i], "--quelt-threads", value))
            options.threads = static_cast<unsigned>(std::strtoul(value.c_str(), nullptr, 10));
        else if (std::strcmp(argv[i], "--quelt-smoke") == 0)
            options.smoke = true;
        else
            argv[kept++] = argv[i];
    }
    argc = kept;
    argv[argc] = nullptr;
    return options;
}

// 1,000 paths of every kind a caller hands in: mapped by bind mounts and
// by overlay layers, mapped by nothing, relative, under /tmproot, and /var
// aliases, directly and through the deployment's var directory.
std::vector<std::string> batchPaths(const std::vector<MountMapping> &mappings)
{
    std::vector<std::string> paths;
    paths.reserve(1000);
    for (unsigned i = 0; paths.size() < 1000; ++i) {
        const std::string n = std::to_string(i);
        switch (i % 8) {
        case 0:
        case 1:
        case 2:
            if (!mappings.empty()) {
                paths.push_back(mappings[(i * 7919u) % mappings.size()].first + "/sub/file" + n);
                break;
            }
            [[fallthrough]];
        case 3:
            paths.push_back("/usr/lib/x86_64-linux-gnu/libexample" + n + ".so");
            break;
        case 4:
            paths.push_back("etc/conf.d/" + n);
            break;
        case 5:
            paths.push_back("/tmproot/ostree/deploy/os/var/log/file" + n);
            break;
        case 6:
            paths.push_back("/var/tmp/file" + n);
            break;
        default:
            paths.push_back("/sysroot/ostree/deploy/os/var/opt/app" + n);
            break;
        }
    }
    return paths;
}

// A path under a from-prefix in the middle of the live list, or a fixed one
// when the table maps nothing.
std::string mappedPath(const std::vector<MountMapping> &mappings)
{
    if (mappings.empty())
        return "/sysroot/ostree/deploy/os/var/log/messages";
    return mappings[mappings.size() / 2].first + "/file";
}

// The median CPU time of a benchmark in microseconds, one of its counters,
// or the spread of its CPU times; -1 when it did not run.
double cpuMicros(const std::map<std::string, quelt_bench::Measured> &results,
                 const std::string &name)
{
    const auto found = results.find(name);
    return found == results.end() ? -1 : found->second.cpuMicros;
}

double realMicros(const std::map<std::string, quelt_bench::Measured> &results,
                  const std::string &name)
{
    const auto found = results.find(name);
    return found == results.end() ? -1 : found->second.realMicros;
}

double spread(const std::map<std::string, quelt_bench::Measured> &results,
              const std::string &name)
{
    const auto found = results.find(name);
    return found == results.end() ? -1 : found->second.cpuSpread;
}

double counter(const std::map<std::string, quelt_bench::Measured> &results,
               const std::string &name, const std::string &counterName)
{
    const auto found = results.find(name);
    if (found == results.end())
        return -1;
    const auto c = found->second.counters.find(counterName);
    return c == found->second.counters.end() ? -1 : c->second;
}

// The memory of one thread's calls and of many threads' calls, each
// measured in a child forked from this process as it is now.
struct ThreadsMemory {
    unsigned threads = 0;
    quelt_bench::ThreadMemory one;
    quelt_bench::ThreadMemory many;
};

ThreadsMemory measureThreadsMemory(const std::function<void()> &call, unsigned threads,
                                   bool smoke)
{
    ThreadsMemory memory;
    if (threads == 0)
        return memory;
    const unsigned calls = smoke ? 1 : 5;
    memory.threads = threads;
    memory.one = quelt_bench::memoryWithThreads(call, 1, calls);
    memory.many = quelt_bench::memoryWithThreads(call, threads, calls);
    return memory;
}

void printSummary(const quelt_bench::SummaryReporter &reporter, size_t entries,
                  size_t mappings, const quelt_bench::SystemCalls &calls, double faults,
                  double batchFaults, const ThreadsMemory &memory)
{
    const auto &r = reporter.results();
    std::printf("summary entries=%zu mappings=%zu", entries, mappings);
    for (const char *name : {"FloorA", "FloorB", "SingleCall", "Batch"})
        std::printf(" %s_cpu=%.2f %s_real=%.2f %s_spread=%.4f", name, cpuMicros(r, name), name,
                    realMicros(r, name), name, spread(r, name));
    const auto paired = r.find("Paired");
    if (paired != r.end()) {
        for (const auto &[name, value] : paired->second.counters) {
            const auto spreadOf = paired->second.counterSpreads.find(name);
            std::printf(" paired_%s=%.4f paired_%s_spread=%.4f", name.c_str(), value, name.c_str(),
                        spreadOf == paired->second.counterSpreads.end() ? -1.0
                                                                          : spreadOf->second);
        }
    }
    std::printf(" SingleCall_peak=%.0f Batch_peak=%.0f log_errors=%zu log_warnings=%zu"
                " single_syscalls=%ld single_readlinks=%ld single_faults=%.2f batch_faults=%.2f",
                counter(r, "SingleCall", "peak_bytes"), counter(r, "Batch", "peak_bytes"),
                quelt_bench::logRecords(3), quelt_bench::logRecords(2), calls.total,
                calls.readlinks, faults, batchFaults);
    if (memory.threads > 0)
        std::printf(" threads=%u rss_start_kib=%ld rss_1_kib=%ld rss_threads_kib=%ld"
                    " hwm_1_kib=%ld hwm_threads_kib=%ld",
                    memory.threads, memory.one.startKiB, memory.one.residentKiB,
                    memory.many.residentKiB, memory.one.peakKiB, memory.many.peakKiB);
    std::printf("\n");
    std::fflush(stdout);
}

int runBenchmarks(const Options &options)
{
    const std::vector<MountMapping> mappings = sortedMappings();
    quelt_bench::BenchInputs inputs;
    inputs.smoke = options.smoke;
    inputs.singlePath = options.path.empty() ? mappedPath(mappings) : options.path;
    inputs.batchPaths = batchPaths(mappings);
    std::fprintf(stderr, "quelt-bench: %zu mount table entries, %zu mappings; single call: %s -> %s\n",
                 quelt_bench::readMountTable(), mappings.size(), inputs.singlePath.c_str(),
                 _pathNormalize(inputs.singlePath).c_str());

    // Before the benchmarks, from the process as a caller has it after a
    // few calls: what the calls keep, not what the benchmarks left.
    const ThreadsMemory memory = measureThreadsMemory(
        [&inputs] { benchmark::DoNotOptimize(_pathNormalize(inputs.singlePath)); },
        options.threads, options.smoke);

    quelt_bench::registerBenchmarks(inputs);
    // The listings do not read the mount table: measured on the host only.
    if (options.mounts < 0)
        quelt_bench::registerListingDepthBenchmarks(options.smoke);
    quelt_bench::SummaryReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    std::fflush(stdout);
    std::cout.flush();
    // Counted apart from the timing: a traced process is slow.
    const quelt_bench::SystemCalls calls = quelt_bench::countSystemCalls(
        [&inputs] { benchmark::DoNotOptimize(_pathNormalize(inputs.singlePath)); });
    // Likewise the pages one single call faults in, over a few calls.
    const double faults = quelt_bench::minorFaultsPerCall(
        [&inputs] { benchmark::DoNotOptimize(_pathNormalize(inputs.singlePath)); },
        options.smoke ? 1 : 20);
    const double batchFaults = quelt_bench::minorFaultsPerCall(
        [&inputs] { benchmark::DoNotOptimize(_batchPathNormalize(inputs.batchPaths)); },
        options.smoke ? 1 : 20);
    printSummary(reporter, quelt_bench::readMountTable(), mappings.size(), calls, faults,
                 batchFaults, memory);
    return reporter.failed() ? 1 : 0;
}

// Checks that the system built for the run maps what it is meant to, so
// that a broken set-up is not measured.
bool systemWorks(long mounts, unsigned sections)
{
    using quelt_bench::BenchSystem;
    bool works = true;
    const auto expect = [&works](const std::string &path, const std::string &shown) {
        const std::string got = _pathNormalize(path);
        if (got != shown) {
            std::fprintf(stderr, "quelt-bench: %s normalizes to %s, not %s\n", path.c_str(),
                         got.c_str(), shown.c_str());
            works = false;
        }
    };
    if (mounts > 0) {
        const unsigned last = static_cast<unsigned>(mounts - 1);
        expect(BenchSystem::boundSource(last) + "/f", BenchSystem::boundTarget(last) + "/f");
    }
    if (sections > 0)
        expect(BenchSystem::upperLayer(0) + "/f", BenchSystem::mergedDir(0) + "/f");
    expect("/sysroot/ostree/deploy/os/var/log/messages", "/var/log/messages");
    return works;
}

int runInBenchSystem(Options options)
{
    if (geteuid() != 0) {
        std::fprintf(stderr, "quelt-bench: --quelt-mounts needs root\n");
        return kSkipped;
    }
    quelt_sandbox::enterPrivateMountNamespace();
    if (!quelt_sandbox::canMount()) {
        std::fprintf(stderr, "quelt-bench: cannot enter a private mount namespace\n");
        return kSkipped;
    }
    std::fprintf(stderr, "quelt-bench: building %ld bind mounts and %u overlay sections...\n",
                 options.mounts, options.sections);
    const bool service = !options.service.empty();
    if (service && options.service != "host" && options.service != "slave") {
        std::fprintf(stderr, "quelt-bench: --quelt-service is host or slave\n");
        return 2;
    }
    quelt_bench::BenchSystem system(static_cast<unsigned>(options.mounts), options.sections,
                                    service);
    std::unique_ptr<quelt_bench::NamespaceCopies> copies;
    if (service) {
        std::fprintf(stderr, "quelt-bench: copying the namespace %u times...\n",
                     kNamespaceCopies);
        copies = std::make_unique<quelt_bench::NamespaceCopies>(kNamespaceCopies);
    }
    if (options.path.empty() && options.mounts > 0)
        options.path =
            quelt_bench::BenchSystem::boundSource(static_cast<unsigned>(options.mounts / 2)) +
            "/file";
    const std::string status = quelt_sandbox::runInChroot(system.root(), [&options] {
        if (options.service == "slave" && !quelt_bench::enterSlaveCopy())
            return std::string("without a slave copy of the namespace");
        if (!systemWorks(options.mounts, options.sections))
            return std::string("broken");
        return std::string(runBenchmarks(options) == 0 ? "" : "failed");
    });
    if (!status.empty()) {
        std::fprintf(stderr, "quelt-bench: run %s\n", status.c_str());
        return 1;
    }
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    const Options options = takeOptions(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 2;
    try {
        return options.mounts >= 0 ? runInBenchSystem(options) : runBenchmarks(options);
    } catch (const std::exception &e) {
        std::fprintf(stderr, "quelt-bench: %s\n", e.what());
        return 1;
    }
}
