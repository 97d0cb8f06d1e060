// The measured calls, registered with Google Benchmark.
#ifndef QUELT_BENCH_BENCH_CASES_H
#define QUELT_BENCH_BENCH_CASES_H

#include <string>
#include <vector>

namespace quelt_bench {

struct BenchInputs {
    std::string singlePath;              // a path that a mapping applies to
    std::vector<std::string> batchPaths; // 1,000 varied paths
    bool smoke = false;                  // one iteration of each, for tests
};

// Registers FloorA, FloorB, SingleCall and Batch on these inputs, which
// must outlive the run.
void registerBenchmarks(const BenchInputs &inputs);

} // namespace quelt_bench

#endif
