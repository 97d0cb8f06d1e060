// The one rule by which the normalization entry points take or refuse a
// path. Each caller words a refusal in its own way.
#ifndef QUELT_NORMALIZE_PATH_INPUT_H
#define QUELT_NORMALIZE_PATH_INPUT_H

#include <cstddef>

namespace quelt {

// The longest path the entry points take, in bytes.
constexpr std::size_t kLongestInputPath = 4095;

enum class PathInput {
    Accepted,
    Null,
    Empty,
    DotComponents,  // a "." or ".." component; see containsDotComponents
    TooLong,        // longer than kLongestInputPath
};

// The first of these that applies to path, in the order listed.
PathInput classifyPath(const char *path);

} // namespace quelt

#endif
