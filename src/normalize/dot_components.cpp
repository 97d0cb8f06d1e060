#include "normalize/dot_components.h"

#include "base/path_prefix.h"

bool containsDotComponents(const std::string &path)
{
    using quelt::beginsWith;
    using quelt::endsWith;
    // A lone "." is a name like any other here; only ".." alone counts.
    return path == ".." || path.find("/./") != std::string::npos || endsWith(path, "/.") ||
           path.find("/../") != std::string::npos || endsWith(path, "/..") ||
           beginsWith(path, "./") || beginsWith(path, "../");
}
