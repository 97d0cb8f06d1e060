// Rewriting the leading part of a path: by a fixed prefix, and by the
// first mapping of an ordered list that matches it.
#ifndef QUELT_NORMALIZE_PREFIX_REWRITE_H
#define QUELT_NORMALIZE_PREFIX_REWRITE_H

#include <string>
#include <string_view>
#include <vector>

#include "base/path_tables.h"
#include "base/visibility.h"

// The text with a leading `from` replaced by `to`, as a plain character
// prefix: "/tmprootfs" begins with "/tmproot".
QUELT_EXPORTED std::string replaceBeginString(const std::string &text,
                                              const std::string &from,
                                              const std::string &to);

// The path with the first matching mapping of the ordered list applied.
QUELT_EXPORTED std::string checkBindMountPoint(const std::vector<MountMapping> &mappings,
                                               const std::string &path);

namespace quelt {

// Whether a mapping's from-prefix begins the path: at a separator, or as a
// from-prefix that ends with '/' itself.
bool mappingMatches(std::string_view from, std::string_view path);

// The path with a matching mapping applied: to-prefix, then the rest, with
// as many slashes between them as the path had where the from-prefix ended.
// A to-prefix that ends with "/" (such as "/") before a rest that starts
// with "/" adds no second slash; a from-prefix that ends with "/" before a
// to-prefix that does not keeps the one it matched.
std::string appliedMapping(std::string_view from, std::string_view to, const std::string &path);

} // namespace quelt

#endif
