#include "bench_cases.h"

#include <benchmark/benchmark.h>
#include <time.h>

#include "floors.h"
#include "heap_peak.h"

#include <string>
#include "normalize/batch_engine.h"
#include "normalize/engine.h"

namespace quelt_bench {

namespace {

void floorA(benchmark::State &state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(readMountTable());
}

void floorB(benchmark::State &state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(readMountTableWithSystemCalls());
}

// The engine behind pathNormalize, called directly so that the call-rate
// limit does not bound the loop.
void singleCall(benchmark::State &state, const BenchInputs *inputs)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(_pathNormalize(inputs->singlePath));
    startHeapPeak();
    benchmark::DoNotOptimize(_pathNormalize(inputs->singlePath));
    state.counters["peak_bytes"] = static_cast<double>(stopHeapPeak());
}

// The batch engine behind batchPathNormalize, on 1,000 paths of every kind.
void batch(benchmark::State &state, const BenchInputs *inputs)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(_batchPathNormalize(inputs->batchPaths));
    startHeapPeak();
    benchmark::DoNotOptimize(_batchPathNormalize(inputs->batchPaths));
    state.counters["peak_bytes"] = static_cast<double>(stopHeapPeak());
}

double threadCpuMicros()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) * 1e6 + static_cast<double>(now.tv_nsec) / 1e3;
}

// The four calls back to back in every iteration, in an order that rotates,
// each timed on the thread's CPU clock: whatever else the machine does
// weighs on all four alike, so their ratios hold even when it is busy.
// Counters: mean CPU microseconds per call of each, and the ratios of the
// single call to floors A and B and of the batch to the single call.
void paired(benchmark::State &state, const BenchInputs *inputs)
{
    const char *const names[] = {"floorA", "floorB", "single", "batch"};
    double total[4] = {0, 0, 0, 0};
    unsigned first = 0;
    for (auto _ : state) {
        for (unsigned k = 0; k < 4; ++k) {
            const unsigned which = (first + k) % 4;
            const double start = threadCpuMicros();
            switch (which) {
            case 0:
                benchmark::DoNotOptimize(readMountTable());
                break;
            case 1:
                benchmark::DoNotOptimize(readMountTableWithSystemCalls());
                break;
            case 2:
                benchmark::DoNotOptimize(_pathNormalize(inputs->singlePath));
                break;
            default:
                benchmark::DoNotOptimize(_batchPathNormalize(inputs->batchPaths));
                break;
            }
            total[which] += threadCpuMicros() - start;
        }
        first = (first + 1) % 4;
    }
    const double calls = static_cast<double>(state.iterations());
    for (unsigned which = 0; which < 4; ++which)
        state.counters[std::string(names[which]) + "_us"] = total[which] / calls;
    state.counters["single_per_floorA"] = total[0] > 0 ? total[2] / total[0] : 0;
    state.counters["single_per_floorB"] = total[1] > 0 ? total[2] / total[1] : 0;
    state.counters["batch_per_single"] = total[2] > 0 ? total[3] / total[2] : 0;
}

void configure(benchmark::internal::Benchmark *bench, bool smoke)
{
    bench->Unit(benchmark::kMicrosecond);
    if (smoke)
        bench->Iterations(1)->Repetitions(1);
}

} // namespace

void registerBenchmarks(const BenchInputs &inputs)
{
    configure(benchmark::RegisterBenchmark("FloorA", floorA), inputs.smoke);
    configure(benchmark::RegisterBenchmark("FloorB", floorB), inputs.smoke);
    configure(benchmark::RegisterBenchmark("SingleCall", singleCall, &inputs), inputs.smoke);
    configure(benchmark::RegisterBenchmark("Batch", batch, &inputs), inputs.smoke);
    configure(benchmark::RegisterBenchmark("Paired", paired, &inputs), inputs.smoke);
}

} // namespace quelt_bench
