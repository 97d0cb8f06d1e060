// The single-object path tests. Each examines the path itself (lstat), so a
// symbolic link is judged as a link and never followed.
#include <sys/stat.h>

#include "quelt_core.h"

extern "C" int path_is_exist(const char *path)
{
    struct stat st;
    if (path == nullptr || lstat(path, &st) != 0)
        return -1;
    return 1;
}

extern "C" int path_is_dir(const char *path)
{
    struct stat st;
    if (path == nullptr || lstat(path, &st) != 0)
        return 0;
    return S_ISDIR(st.st_mode) ? 1 : 0;
}

extern "C" int path_is_link(const char *path)
{
    struct stat st;
    if (path == nullptr || lstat(path, &st) != 0)
        return 0;
    return S_ISLNK(st.st_mode) ? 1 : 0;
}

extern "C" int path_is_same(const char *path1, const char *path2)
{
    struct stat first;
    struct stat second;
    if (path1 == nullptr || path2 == nullptr)
        return -1;
    if (lstat(path1, &first) != 0 || lstat(path2, &second) != 0)
        return -1;
    if (first.st_dev != second.st_dev)
        return 0;
    return first.st_ino == second.st_ino ? 1 : 0;
}
