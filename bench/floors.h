// What one normalization cannot do without: the floors it is measured
// against.
#ifndef QUELT_BENCH_FLOORS_H
#define QUELT_BENCH_FLOORS_H

#include <cstddef>

namespace quelt_bench {

// Floor A: libmount alone creates a table, parses /proc/self/mountinfo into
// it, walks every entry and frees it. Returns the number of entries.
std::size_t readMountTable();

// Floor B: floor A plus, for each entry, the system calls that reading the
// mount table requires: realpath() of its mount point and of its source
// joined with its root, and one stat() of that source when it is an
// absolute path. Returns the number of entries.
std::size_t readMountTableWithSystemCalls();

} // namespace quelt_bench

#endif
