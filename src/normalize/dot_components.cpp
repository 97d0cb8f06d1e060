#include "normalize/engine.h"

namespace {

bool endsWith(const std::string &text, const char *suffix, size_t suffixLength)
{
    return text.size() >= suffixLength &&
           text.compare(text.size() - suffixLength, suffixLength, suffix) == 0;
}

bool beginsWith(const std::string &text, const char *prefix)
{
    return text.rfind(prefix, 0) == 0;
}

} // namespace

bool containsDotComponents(const std::string &path)
{
    // A lone "." is a name like any other here; only ".." alone counts.
    return path == ".." || path.find("/./") != std::string::npos ||
           endsWith(path, "/.", 2) || path.find("/../") != std::string::npos ||
           endsWith(path, "/..", 3) || beginsWith(path, "./") || beginsWith(path, "../");
}
