// Prints the usual console report and keeps, for each benchmark, the
// median of its repetitions (or its one run), for the summary line that
// bench/run reads.
#ifndef QUELT_BENCH_SUMMARY_REPORTER_H
#define QUELT_BENCH_SUMMARY_REPORTER_H

#include <benchmark/benchmark.h>

#include <map>
#include <string>

namespace quelt_bench {

struct Measured {
    double realMicros = 0;
    double cpuMicros = 0;
    double cpuSpread = -1;  // coefficient of variation over the repetitions
    std::map<std::string, double> counters;
    std::map<std::string, double> counterSpreads;
};

class SummaryReporter : public benchmark::ConsoleReporter {
public:
    SummaryReporter() : benchmark::ConsoleReporter(OO_Tabular) {}
    void ReportRuns(const std::vector<Run> &runs) override;

    // By benchmark name (FloorA, SingleCall, ...).
    const std::map<std::string, Measured> &results() const { return results_; }
    bool failed() const { return failed_; }

private:
    std::map<std::string, Measured> results_;
    std::map<std::string, bool> haveMedian_;
    bool failed_ = false;
};

} // namespace quelt_bench

#endif
