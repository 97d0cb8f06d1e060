// Small path text operations shared by the mount and configuration readers.
#ifndef QUELT_BASE_PATH_TEXT_H
#define QUELT_BASE_PATH_TEXT_H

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

} // namespace quelt

#endif
