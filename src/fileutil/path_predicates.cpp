// The single-object path tests. Each examines the path itself (lstat), so a
// symbolic link is judged as a link and never followed.
#include <cerrno>
#include <sys/stat.h>

#include "quelt_core.h"

namespace {

// A NULL path is refused before any call: errno says so.
bool isNull(const char *path)
{
    if (path != nullptr)
        return false;
    errno = EINVAL;
    return true;
}

} // namespace

extern "C" int path_is_exist(const char *path)
{
    struct stat st;
    if (isNull(path) || lstat(path, &st) != 0)
        return -1;
    return 1;
}

extern "C" int path_is_dir(const char *path)
{
    struct stat st;
    if (isNull(path) || lstat(path, &st) != 0)
        return 0;
    return S_ISDIR(st.st_mode) ? 1 : 0;
}

extern "C" int path_is_link(const char *path)
{
    struct stat st;
    if (isNull(path) || lstat(path, &st) != 0)
        return 0;
    return S_ISLNK(st.st_mode) ? 1 : 0;
}

extern "C" int path_is_same(const char *path1, const char *path2)
{
    struct stat first;
    struct stat second;
    if (isNull(path1) || isNull(path2))
        return -1;
    if (lstat(path1, &first) != 0 || lstat(path2, &second) != 0)
        return -1;
    if (first.st_dev != second.st_dev)
        return 0;
    return first.st_ino == second.st_ino ? 1 : 0;
}
