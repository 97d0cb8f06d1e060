// The mount table reader and the mapping assembly written the plain way:
// every element compared with every other, every path canonicalized where
// the algorithm names it, copies everywhere, and each choice that several
// candidates leave made by its rule, spelled out. The library's own
// versions must give exactly these results.
#ifndef QUELT_TEST_PLAIN_REFERENCE_H
#define QUELT_TEST_PLAIN_REFERENCE_H

#include <string>
#include <vector>

#include "base/path_tables.h"

struct libmnt_table;

namespace quelt_test {

PathMap plainMountsFromTable(libmnt_table *table);
PathMap plainReplaceTarget(const PathMap &mounts);
PathMap plainMergeMappingHalves(const PathMap &mounts, const PathMap &overlays);
std::vector<MountMapping> plainOrderMappings(const PathMap &merged);

} // namespace quelt_test

#endif
