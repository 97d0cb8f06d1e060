// The mount table reader and the mapping assembly written the plain way:
// every mount compared with every other, no indexes, copies everywhere, and
// each choice that several candidates leave made by its rule, spelled out.
// The library's own versions must give exactly these results. The mount
// tests and the mount table fuzzer both check against it; it needs nothing
// but the library and libmount.
#ifndef QUELT_TEST_PLAIN_REFERENCE_H
#define QUELT_TEST_PLAIN_REFERENCE_H

#include <map>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "base/call_arena.h"
#include "base/path_tables.h"

struct libmnt_table;

namespace quelt_test {

// One entry of a merged table with its origin, as copies.
struct PlainTarget {
    std::string to;
    bool overlay = false;
    std::string section;
    unsigned long device = 0;
    std::string root;
    bool kept = false;

    bool operator==(const PlainTarget &other) const;
};

// from-prefix -> target, sorted, so that two tables compare and print alike
using PlainTable = std::map<std::string, PlainTarget>;

std::ostream &operator<<(std::ostream &out, const PlainTarget &target);
// One line per entry: "from -> to" and its origin.
std::string describe(const PlainTable &table);

// A merged table of the library, copied.
PlainTable plainCopy(const quelt::TargetMap &table);

// For each mount that is the place taken to show its content: mount point
// -> the preferred of the other places that show that content where it is
// kept (below /sysroot or in a whole file system).
PathMap plainMountsFromTable(libmnt_table *table);

// The mapping that applies to path, written from the rule: of the places
// that begin path (at a separator), the longest at which an overlay layer
// is shown (while an overlay is on top at its merged directory), or at
// which a mount point lies, or where content that lies below /sysroot or
// in a whole file system is shown elsewhere too or covered by another
// mount: mapped onto the place taken to show it, one outside /sysroot
// first, then the shortest, then the first byte for byte, of the places no
// other mount covers. layers: layer directory -> merged directory.
std::optional<MountMapping> plainMappingFor(libmnt_table *table, const PlainTable &layers,
                                            const std::string &path);

// The entries of a table whose from-prefixes begin path (at a separator,
// or ending with '/' themselves): all that a lookup of path can apply.
PlainTable entriesBeginning(const PlainTable &table, const std::string &path);

// Paths that a table's entries begin or nearly begin: each from-prefix,
// with a slash after it, continued below it, and its parent.
std::vector<std::string> pathsAround(const PlainTable &table);

// Overlay layers of a plain table as the library's own table.
quelt::TargetMap layerTable(const PlainTable &layers, quelt::CallArena &arena);

PathMap plainReplaceTarget(const PathMap &mounts);
std::vector<MountMapping> plainOrderMappings(const PathMap &merged);

} // namespace quelt_test

#endif
