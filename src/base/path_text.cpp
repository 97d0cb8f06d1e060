#include "base/path_text.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <new>

#include "base/c_resources.h"

namespace {

bool isBlank(char c)
{
    return c == ' ' || c == '\t';
}

} // namespace

namespace quelt {

std::string_view trimmedView(std::string_view text)
{
    size_t begin = 0;
    while (begin < text.size() && isBlank(text[begin]))
        ++begin;
    size_t end = text.size();
    while (end > begin && isBlank(text[end - 1]))
        --end;
    return text.substr(begin, end - begin);
}

std::string_view withoutTrailingSlashes(std::string_view path)
{
    size_t n = path.size();
    while (n > 1 && path[n - 1] == '/')
        --n;
    return path.substr(0, n);
}

} // namespace quelt

std::string trim(const std::string &text)
{
    return std::string(quelt::trimmedView(text));
}

std::string trimTrailingSlash(const std::string &path)
{
    return std::string(quelt::withoutTrailingSlashes(path));
}

std::string canonicalizePath(const std::string &path)
{
    char resolved[PATH_MAX];
    errno = 0;
    if (realpath(path.c_str(), resolved) != nullptr)
        return resolved;
    // A canonical form longer than PATH_MAX does not fit the buffer; the
    // allocating form of realpath() still gives it.
    if (errno == ENAMETOOLONG) {
        errno = 0;
        const quelt::MallocPtr<char> longer(realpath(path.c_str(), nullptr));
        if (longer)
            return longer.get();
    }
    // A path that does not resolve is handed back as it is, bytes after a
    // NUL included; one that could not be resolved for want of memory would
    // pass for resolved.
    if (errno == ENOMEM)
        throw std::bad_alloc();
    return path;
}
