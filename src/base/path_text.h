// Small path text operations shared by the mount and configuration readers.
#ifndef QUELT_BASE_PATH_TEXT_H
#define QUELT_BASE_PATH_TEXT_H

#include <climits>
#include <string>
#include <string_view>

#include "base/visibility.h"

// The text without leading and trailing spaces and tabs.
QUELT_EXPORTED std::string trim(const std::string &text);

// The path without trailing '/', but never shorter than one character.
QUELT_EXPORTED std::string trimTrailingSlash(const std::string &path);

// realpath() of the path, or the path unchanged when it cannot be resolved.
QUELT_EXPORTED std::string canonicalizePath(const std::string &path);

namespace quelt {

// trim and trimTrailingSlash as views into their argument.
std::string_view trimmedView(std::string_view text);
std::string_view withoutTrailingSlashes(std::string_view path);

// canonicalizePath for readers of many paths: the canonical form in a
// buffer of its own, so that nothing is allocated for it.
class CanonicalPath {
public:
    CanonicalPath() = default;
    CanonicalPath(const CanonicalPath &) = delete;
    CanonicalPath &operator=(const CanonicalPath &) = delete;

    // The canonical form of path, or path itself when it cannot be
    // resolved; valid until the next call and while path lives.
    std::string_view resolve(const char *path);

private:
    char resolved_[PATH_MAX];
    std::string longer_;  // a canonical form that does not fit PATH_MAX
};

} // namespace quelt

#endif
