/*
 * Makes the path absolute, derives the listing base, then opens the directory; absolute keeps the
 * path even if opening fails.
 */
#include "fileutil/absolute_dir_stream.h"

#include "fileutil/path_list.h"
#include "quelt_core.h"

namespace fileutil {

DIR *openAbsoluteDirectory(const char *path, MallocPtr<char> &absolute, char *base)
{
    absolute.reset(get_absolute_path(path));
    if (!absolute || !copyListBase(base, absolute.get()))
        return nullptr;
    return opendir(absolute.get());
}

} // namespace fileutil
