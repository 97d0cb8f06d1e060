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

// How a listing takes a failed call that allocates: one that fails for want
// of memory or of descriptors fails the listing, rather than leaving the
// directory out as if it could not be read.
inline ListWalk failedWith(int error)
{
    if (error == ENOMEM)
        return ListWalk::OutOfMemory;
    // Out of descriptors, or a path too long to be named: what lies below
    // would be missing, not refused.
    if (error == EMFILE || error == ENFILE || error == ENAMETOOLONG)
        return ListWalk::Failed;
    return ListWalk::Unreadable;
}

// Opens the directory get_absolute_path(path) names (a symbolic link keeps
// its own path, and its target is read): `absolute` holds that path, base
// (kListPathBufferSize bytes) its listing base, dir the open stream.
inline ListWalk openAbsoluteDirectory(const char *path, quelt::MallocPtr<char> &absolute,
                                      char *base, quelt::DirStream &dir)
{
    absolute.reset(get_absolute_path(path));
    if (!absolute)
        return failedWith(errno);
    if (!copyListBase(base, absolute.get()))
        return pathTooLong();
    dir.reset(opendir(absolute.get()));
    return dir ? ListWalk::Listed : failedWith(errno);
}

// Reads the directory openAbsoluteDirectory() opens and calls
// visit(entryPath, entry) for each entry, entryPath being the absolute path
// "/" the entry's name, until visit returns false. On a complete walk,
// `absolute` holds the directory's absolute path.
template <typename Visit>
ListWalk walkAbsoluteDirectory(const char *path, quelt::MallocPtr<char> &absolute, Visit &&visit)
{
    ListingBuffersPtr buffers = newListingBuffers();
    if (!buffers)
        return ListWalk::OutOfMemory;
    quelt::DirStream dir;
    const ListWalk opened = openAbsoluteDirectory(path, absolute, buffers->base, dir);
    if (opened != ListWalk::Listed)
        return opened;
    ListWalk result = ListWalk::Listed;
    forEachEntry(dir.get(), [&](const struct dirent &entry) {
        if (!composeListedPath(buffers->entry, buffers->base, entry.d_name))
            result = pathTooLong();
        else if (!visit(static_cast<const char *>(buffers->entry), entry))
            result = ListWalk::OutOfMemory;
        return result == ListWalk::Listed;
    });
    return result;
}

} // namespace fileutil

#endif
