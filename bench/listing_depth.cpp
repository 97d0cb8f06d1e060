/*
 * Times two directory listings on deep chains of directories, so that the cost per level can be
 * compared between depths. registerListingDepthBenchmarks() makes the trees first, then registers
 * listTree() once for each listing function. Each depth in kDepths becomes a benchmark argument,
 * from which listTree() works out the path of its tree.
 */
#include "listing_depth.h"

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "quelt_core.h"
#include "quelt_sandbox.h"

namespace quelt_bench {

namespace {

constexpr int kDepths[] = {250, 500, 1000};

// A chain of `levels` directories named "d" below top, each holding a file.
bool makeChain(const std::string &top, int levels)
{
    if (mkdir(top.c_str(), 0755) != 0)
        return false;
    int dir = open(top.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    // Each level is opened relative to the one above, so no step walks the chain again from top.
    // With levels 2 this makes f, d, d/f and d/d below top.
    for (int i = 0; dir >= 0 && i < levels; ++i) {
        close(openat(dir, "f", O_WRONLY | O_CREAT | O_CLOEXEC, 0644));
        mkdirat(dir, "d", 0755);
        const int next = openat(dir, "d", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        close(dir);
        // A failed open leaves -1 here, which ends the loop and makes the function return false.
        dir = next;
    }
    if (dir < 0)
        return false;
    close(dir);
    return true;
}

// The trees, made once, in a temporary directory removed at exit.
struct Trees {
    quelt_sandbox::TempDir dir{"quelt-bench-listing"};
    // Turns false at the first chain that fails, and the && then skips the remaining ones.
    bool made = true;

    Trees()
    {
        for (const int depth : kDepths)
            made = made && makeChain(top(depth), depth);
    }

    std::string top(int depth) const { return dir.path("chain" + std::to_string(depth)); }
};

using Listing = char **(*)(const char *, int *);

void listTree(benchmark::State &state, Listing list, const Trees *trees)
{
    const std::string top = trees->top(static_cast<int>(state.range(0)));
    int listed = 0;
    for (auto _ : state) {
        // Starts at 0 so that a listing that returns null and sets no count frees nothing below.
        int count = 0;
        char **paths = list(top.c_str(), &count);
        for (int i = 0; i < count; ++i)
            std::free(paths[i]);
        // The strings and the array are released inside the timed loop, so freeing them is part of
        // the measured cost.
        std::free(paths);
        listed = count;
    }
    if (listed == 0)
        state.SkipWithError("the listing gave nothing");
    state.counters["paths"] = listed;
    // The inverted rate is time divided by levels times iterations, in seconds: 100 iterations at
    // depth 500 taking 0.1 s give 0.1 / 50,000 = 2e-6, or 2 microseconds per level.
    state.counters["us_per_level"] = benchmark::Counter(
        static_cast<double>(state.range(0)),
        benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void configure(benchmark::internal::Benchmark *bench, bool smoke)
{
    bench->Unit(benchmark::kMillisecond);
    for (const int depth : kDepths)
        bench->Arg(depth);
    if (smoke)
        bench->Iterations(1)->Repetitions(1);
}

} // namespace

void registerListingDepthBenchmarks(bool smoke)
{
    // Static because the registered benchmarks keep a pointer to the trees and run after this
    // function has returned.
    static std::unique_ptr<Trees> trees;
    try {
        trees = std::make_unique<Trees>();
    } catch (const std::exception &e) {
        std::fprintf(stderr, "quelt-bench: no listing trees: %s\n", e.what());
        return;
    }
    if (!trees->made) {
        std::fprintf(stderr, "quelt-bench: the listing trees could not be made\n");
        return;
    }
    configure(benchmark::RegisterBenchmark("PathListDepth", listTree, get_path_list_from_dir,
                                           trees.get()),
              smoke);
    configure(benchmark::RegisterBenchmark("FileListDepth", listTree, get_file_list_from_dir,
                                           trees.get()),
              smoke);
}

} // namespace quelt_bench
