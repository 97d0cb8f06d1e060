// Opening a directory under its absolute path, as the path and entry
// listings name it.
#ifndef QUELT_FILEUTIL_ABSOLUTE_DIR_STREAM_H
#define QUELT_FILEUTIL_ABSOLUTE_DIR_STREAM_H

#include <dirent.h>

#include "fileutil/holders.h"

namespace fileutil {

// Opens a stream on get_absolute_path(path) and sets `absolute` to that
// path and `base` (kListPathBufferSize bytes) to it without a trailing '/'.
// A symbolic link keeps its own path, and the stream reads its target.
// NULL when the path has no absolute form or cannot be opened.
DIR *openAbsoluteDirectory(const char *path, MallocPtr<char> &absolute, char *base);

} // namespace fileutil

#endif
