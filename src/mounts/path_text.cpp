#include "mounts/path_text.h"

#include <cerrno>
#include <cstdlib>
#include <memory>
#include <new>

namespace {

bool isBlank(char c)
{
    return c == ' ' || c == '\t';
}

struct FreeDeleter {
    void operator()(char *p) const { std::free(p); }
};

} // namespace

std::string trim(const std::string &text)
{
    size_t begin = 0;
    while (begin < text.size() && isBlank(text[begin]))
        ++begin;
    size_t end = text.size();
    while (end > begin && isBlank(text[end - 1]))
        --end;
    return text.substr(begin, end - begin);
}

std::string trimTrailingSlash(const std::string &path)
{
    size_t n = path.size();
    while (n > 1 && path[n - 1] == '/')
        --n;
    return path.substr(0, n);
}

std::string canonicalizePath(const std::string &path)
{
    errno = 0;
    std::unique_ptr<char, FreeDeleter> resolved(realpath(path.c_str(), nullptr));
    if (!resolved) {
        // A path that does not resolve is handed back as it is; one that
        // could not be resolved for want of memory would pass for resolved.
        if (errno == ENOMEM)
            throw std::bad_alloc();
        return path;
    }
    return std::string(resolved.get());
}
