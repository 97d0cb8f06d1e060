// Whether one text begins another. Two rules are in use, and this is the
// one place that writes either:
//
//  - a plain character prefix (beginsWith): the first bytes of the text are
//    the prefix, whatever follows; "/tmproot" begins "/tmprootfs". The
//    /tmproot rewrite, the /var aliases and checkBindMountPoint1 use it.
//  - a prefix at a separator boundary (beginsAtSeparator): the path is the
//    directory itself or continues it after a '/'; "/a/var" begins
//    "/a/var/log" but not "/a/variant". The re-expression of mount points,
//    the devices of the mount table and the engine's mappings use it.
//    A from-prefix that ends with '/' itself begins whatever continues it
//    (beginsAtSeparatorOrTrailing): "/a/" begins "/a//b" and "/a/b".
#ifndef QUELT_BASE_PATH_PREFIX_H
#define QUELT_BASE_PATH_PREFIX_H

#include <algorithm>
#include <cstddef>
#include <string_view>

namespace quelt {

inline bool beginsWith(std::string_view text, std::string_view prefix)
{
    return text.substr(0, prefix.size()) == prefix;
}

inline bool endsWith(std::string_view text, std::string_view suffix)
{
    return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

// True when the first `length` bytes of path end at a separator boundary:
// they are the whole path, or a '/' follows them.
inline bool isSeparatorBoundary(std::string_view path, std::size_t length)
{
    return length == path.size() || path[length] == '/';
}

inline bool beginsAtSeparator(std::string_view path, std::string_view dir)
{
    return beginsWith(path, dir) && isSeparatorBoundary(path, dir.size());
}

inline bool beginsAtSeparatorOrTrailing(std::string_view path, std::string_view dir)
{
    return beginsAtSeparator(path, dir) ||
           (!dir.empty() && dir.back() == '/' && beginsWith(path, dir));
}

// Which prefixes findPrefixes offers.
enum class PrefixEnd {
    Separator,            // those that end at a separator boundary
    // those, and those that end with a '/' themselves: exactly the texts d
    // with beginsAtSeparatorOrTrailing(path, d)
    SeparatorOrTrailing,
};

// Calls visit(prefix) for every prefix of path of the kind `end` asks for,
// longest first, skipping those longer than `longest`; stops at the first
// visit that returns true, and tells whether one did. With Separator these
// are exactly the texts d with beginsAtSeparator(path, d): a table of
// directories is searched with one lookup per separator of the path
// instead of one comparison per table entry.
template <typename Visit>
bool findPrefixes(std::string_view path, std::size_t longest, PrefixEnd end, Visit visit)
{
    std::size_t length = std::min(path.size(), longest);
    while (true) {
        const bool offered = isSeparatorBoundary(path, length) ||
                             (end == PrefixEnd::SeparatorOrTrailing && length > 0 &&
                              path[length - 1] == '/');
        if (offered && visit(path.substr(0, length)))
            return true;
        if (length == 0)
            return false;
        --length;
    }
}

} // namespace quelt

#endif
