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

// The canonical form in a buffer of its own, so that nothing is allocated
// for it.
class CanonicalPath {
public:
    // The canonical form of path, or path itself when it cannot be
    // resolved; valid until the next call and while path lives.
    std::string_view resolve(const char *path)
    {
        errno = 0;
        if (realpath(path, resolved_) != nullptr)
            return resolved_;
        // A canonical form longer than PATH_MAX does not fit the buffer; the
        // allocating form of realpath() still gives it.
        if (errno == ENAMETOOLONG) {
            errno = 0;
            const quelt::MallocPtr<char> resolved(realpath(path, nullptr));
            if (resolved) {
                longer_.assign(resolved.get());
                return longer_;
            }
        }
        // A path that does not resolve is handed back as it is; one that could
        // not be resolved for want of memory would pass for resolved.
        if (errno == ENOMEM)
            throw std::bad_alloc();
        return path;
    }

private:
    char resolved_[PATH_MAX];
    std::string longer_;  // a canonical form that does not fit PATH_MAX
};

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
    CanonicalPath canonical;
    const std::string_view resolved = canonical.resolve(path.c_str());
    // Nothing resolved: the argument itself, bytes after a NUL included.
    if (resolved.data() == path.c_str())
        return path;
    return std::string(resolved);
}
