// The test by which the entry points refuse paths with "." or ".."
// components.
#ifndef QUELT_NORMALIZE_DOT_COMPONENTS_H
#define QUELT_NORMALIZE_DOT_COMPONENTS_H

#include <string>

#include "base/visibility.h"

// True when the path has a "." or ".." component.
QUELT_EXPORTED bool containsDotComponents(const std::string &path);

#endif
