/*
 * Screens the text first, so path_is_link() runs lstat() only on a non-null path without "..".
 */
#include "fileutil/path_refusal.h"

#include <cstring>

#include "quelt_core.h"

namespace fileutil {

bool containsDotDot(const char *path)
{
    return std::strstr(path, "..") != nullptr;
}

bool isRefusedPath(const char *path)
{
    return path == nullptr || containsDotDot(path) || path_is_link(path) == 1;
}

} // namespace fileutil
