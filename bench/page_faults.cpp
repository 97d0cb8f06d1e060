/*
 * Reads the process-wide fault counter on both sides of the loop, so faults of other threads in
 * that time count too.
 */
#include "page_faults.h"

#include <sys/resource.h>

namespace quelt_bench {

namespace {

long minorFaults()
{
    rusage usage{};
    return getrusage(RUSAGE_SELF, &usage) == 0 ? usage.ru_minflt : -1;
}

} // namespace

double minorFaultsPerCall(const std::function<void()> &body, int calls)
{
    body();
    const long before = minorFaults();
    for (int i = 0; i < calls; ++i)
        body();
    const long after = minorFaults();
    if (before < 0 || after < 0 || calls <= 0)
        return -1;
    // 140 faults over 100 calls give 1.4.
    return static_cast<double>(after - before) / calls;
}

} // namespace quelt_bench
