// The directory listings on chains of directories 250, 500 and 1,000
// levels deep: what a listing costs per level should not grow with depth.
#ifndef QUELT_BENCH_LISTING_DEPTH_H
#define QUELT_BENCH_LISTING_DEPTH_H

namespace quelt_bench {

// Registers PathListDepth/<levels> and FileListDepth/<levels> on trees made
// in a temporary directory, which is removed when the program ends. With
// smoke, one iteration of each.
void registerListingDepthBenchmarks(bool smoke);

} // namespace quelt_bench

#endif
