// get_absolute_path: the absolute form of an existing path, without
// following a final symbolic link.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

#include "base/c_resources.h"
#include "quelt_core.h"

namespace {

using quelt::MallocPtr;

constexpr size_t kPathBufferSize = 4096;

// The directory that holds a link named by `copy`, resolved, and the link's
// name inside `copy`.
char *resolveLinkDirectory(char *copy, const char **name)
{
    char *slash = std::strrchr(copy, '/');
    if (slash == nullptr) {
        *name = copy;
        return getcwd(nullptr, 0);
    }
    *slash = '\0';
    *name = slash + 1;
    // A link directly in the root directory: the part before the name is empty.
    return realpath(copy[0] == '\0' ? "/" : copy, nullptr);
}

// The resolved directory of a symbolic link followed by the link's name.
char *linkPath(char *copy)
{
    const char *name = nullptr;
    MallocPtr<char> directory(resolveLinkDirectory(copy, &name));
    if (!directory)
        return nullptr;
    // The root is written "/", so a name right below it gets no second '/'.
    const char *separator = std::strcmp(directory.get(), "/") == 0 ? "" : "/";
    // On the heap: a small thread stack has no room for a path.
    MallocPtr<char> result(static_cast<char *>(std::malloc(kPathBufferSize)));
    if (!result)
        return nullptr;
    const int length = std::snprintf(result.get(), kPathBufferSize, "%s%s%s", directory.get(),
                                     separator, name);
    // Cut short, the text would name another object; refuse it the way
    // realpath() refuses a result that does not fit.
    if (length < 0 || static_cast<size_t>(length) >= kPathBufferSize) {
        errno = ENAMETOOLONG;
        return nullptr;
    }
    return result.release();
}

} // namespace

extern "C" char *get_absolute_path(const char *path)
{
    struct stat st;
    if (path == nullptr) {
        errno = EINVAL;
        return nullptr;
    }
    if (lstat(path, &st) != 0)
        return nullptr;
    // lstat() accepted the path, so it is shorter than the buffer.
    const size_t length = std::strlen(path);
    if (length >= kPathBufferSize) {
        errno = ENAMETOOLONG;
        return nullptr;
    }
    MallocPtr<char> owned(strdup(path));
    if (!owned)
        return nullptr;
    char *copy = owned.get();
    if (copy[length - 1] == '/')
        copy[length - 1] = '\0';

    if (S_ISLNK(st.st_mode))
        return linkPath(copy);
    // Only "/" itself is empty once its trailing '/' is gone.
    return realpath(copy[0] == '\0' ? "/" : copy, nullptr);
}
