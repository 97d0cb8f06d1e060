// Looking a path's leading directories up in a table, longest first, with
// one lookup per separator instead of one comparison per table entry.
#ifndef QUELT_MOUNTS_SEPARATOR_PREFIX_H
#define QUELT_MOUNTS_SEPARATOR_PREFIX_H

#include <algorithm>
#include <cstddef>
#include <string_view>

namespace quelt {

// Calls visit(prefix) for every prefix of path that ends at a separator
// boundary (the whole path, or a prefix followed by '/'), longest first,
// skipping those longer than `longest`; stops at the first visit that
// returns true, and tells whether one did. These are exactly the texts d
// for which path equals d or begins with d followed by '/'.
template <typename Visit>
bool findSeparatorPrefix(std::string_view path, std::size_t longest, Visit visit)
{
    std::size_t length = std::min(path.size(), longest);
    while (true) {
        if ((length == path.size() || path[length] == '/') && visit(path.substr(0, length)))
            return true;
        if (length == 0)
            return false;
        --length;
    }
}

} // namespace quelt

#endif
