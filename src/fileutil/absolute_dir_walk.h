// Walking a directory under its absolute path, as the path and entry
// listings name it.
#ifndef QUELT_FILEUTIL_ABSOLUTE_DIR_WALK_H
#define QUELT_FILEUTIL_ABSOLUTE_DIR_WALK_H

#include <cerrno>
#include <dirent.h>

#include "base/c_resources.h"
#include "fileutil/dir_entries.h"
#include "fileutil/listing_buffers.h"
#include "fileutil/path_list.h"
#include "quelt_core.h"

namespace fileutil {

// Reads the directory get_absolute_path(path) names (a symbolic link keeps
// its own path, and its target is read) and calls
// visit(entryPath, entry) for each entry, entryPath being the absolute path
// "/" the entry's name, until visit returns false. On a complete walk,
// `absolute` holds the directory's absolute path.
template <typename Visit>
ListWalk walkAbsoluteDirectory(const char *path, quelt::MallocPtr<char> &absolute, Visit &&visit)
{
    ListingBuffersPtr buffers = newListingBuffers();
    if (!buffers)
        return ListWalk::OutOfMemory;
    // Both allocate: one that fails for want of memory fails the listing,
    // rather than leaving the directory out as if it could not be read.
    absolute.reset(get_absolute_path(path));
    if (!absolute)
        return errno == ENOMEM ? ListWalk::OutOfMemory : ListWalk::Unreadable;
    if (!copyListBase(buffers->base, absolute.get()))
        return ListWalk::Unreadable;
    quelt::DirStream dir(opendir(absolute.get()));
    if (!dir)
        return errno == ENOMEM ? ListWalk::OutOfMemory : ListWalk::Unreadable;
    const bool complete = forEachEntry(dir.get(), [&](const struct dirent &entry) {
        if (!composeListedPath(buffers->entry, buffers->base, entry.d_name))
            return true;
        return visit(static_cast<const char *>(buffers->entry), entry);
    });
    return complete ? ListWalk::Listed : ListWalk::OutOfMemory;
}

} // namespace fileutil

#endif
