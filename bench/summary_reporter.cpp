/*
 * Passes the runs on to the console report and keeps, by benchmark name, the figures for the
 * closing summary. Medians and coefficients of variation come from the aggregate runs that
 * repetitions produce. A run with an error sets failed_ and stores no figures.
 */
#include "summary_reporter.h"

namespace quelt_bench {

namespace {

double micros(double value, benchmark::TimeUnit unit)
{
    switch (unit) {
    case benchmark::kNanosecond:
        return value / 1e3;
    case benchmark::kMicrosecond:
        return value;
    case benchmark::kMillisecond:
        return value * 1e3;
    case benchmark::kSecond:
        return value * 1e6;
    }
    // Reached only by a unit outside the four above; the value then passes unconverted.
    return value;
}

} // namespace

void SummaryReporter::ReportRuns(const std::vector<Run> &runs)
{
    benchmark::ConsoleReporter::ReportRuns(runs);
    for (const Run &run : runs) {
        if (run.error_occurred) {
            failed_ = true;
            continue;
        }
        // The function name leaves out the arguments, so runs that differ only in depth share one
        // entry and the later one overwrites.
        const std::string &name = run.run_name.function_name;
        // A ratio, kept as it is rather than per iteration.
        if (run.run_type == Run::RT_Aggregate && run.aggregate_name == "cv") {
            Measured &m = results_[name];
            m.cpuSpread = run.cpu_accumulated_time;
            for (const auto &counter : run.counters)
                m.counterSpreads[counter.first] = counter.second.value;
            continue;
        }
        const bool median = run.run_type == Run::RT_Aggregate && run.aggregate_name == "median";
        // Without repetitions there is no median: the one run stands for it.
        if (!median && (run.run_type != Run::RT_Iteration || haveMedian_[name]))
            continue;
        Measured &m = results_[name];
        m.realMicros = micros(run.GetAdjustedRealTime(), run.time_unit);
        m.cpuMicros = micros(run.GetAdjustedCPUTime(), run.time_unit);
        for (const auto &counter : run.counters)
            m.counters[counter.first] = counter.second.value;
        // From here on single runs of this name are skipped, so they cannot replace the median.
        if (median)
            haveMedian_[name] = true;
    }
}

} // namespace quelt_bench
