// get_path_list_from_dir: every path below a directory, in post-order: the
// contents of each directory come before it, and the directory asked for
// comes last.
//
// The directory asked for is resolved once. Below it every path is its
// parent's resolved path and the entry's name: under a resolved directory a
// subdirectory's name needs no resolution, since links are never descended
// into. Subdirectories are opened from their parent's descriptor, so a
// subdirectory swapped for a link meanwhile is listed by its path alone.
#include <cerrno>
#include <cstdlib>
#include <dirent.h>

#include "base/c_resources.h"
#include "fileutil/dir_entries.h"
#include "fileutil/directory_open.h"
#include "fileutil/listing_buffers.h"
#include "fileutil/path_list.h"
#include "quelt_core.h"

namespace {

using namespace fileutil;
using quelt::DirStream;
using quelt::Fd;
using quelt::MallocPtr;

ListWalk failedWith(int error)
{
    return error == ENOMEM ? ListWalk::OutOfMemory : ListWalk::Unreadable;
}

ListWalk listContents(DIR *dir, const char *listedBase, const char *resolvedBase,
                      PathList &list);

// Lists the subdirectory `name` of the directory open as parentFd, whose
// resolved path is resolvedBase (NULL when it could not be resolved),
// followed by its own path; `base` is a buffer for that path.
ListWalk listSubdirectory(int parentFd, const char *name, const char *resolvedBase, char *base,
                          PathList &list)
{
    if (resolvedBase == nullptr || !composeListedPath(base, resolvedBase, name))
        return ListWalk::Unreadable;
    Fd fd(openDirectoryAt(parentFd, name));
    if (!fd.valid())
        return failedWith(errno);
    DirStream dir(fdopendir(fd.get()));
    if (!dir)
        return failedWith(errno);
    fd.release(); // the stream owns the descriptor now
    const ListWalk walk = listContents(dir.get(), base, base, list);
    if (walk != ListWalk::Listed)
        return walk;
    return list.appendCopy(base) ? ListWalk::Listed : ListWalk::OutOfMemory;
}

// Lists what the open directory holds, its entries named listedBase "/"
// the name; resolvedBase is the directory's resolved path.
ListWalk listContents(DIR *dir, const char *listedBase, const char *resolvedBase,
                      PathList &list)
{
    ListingBuffersPtr buffers = newListingBuffers();
    if (!buffers)
        return ListWalk::OutOfMemory;
    const bool complete = forEachEntry(dir, [&](const struct dirent &entry) {
        if (!composeListedPath(buffers->entry, listedBase, entry.d_name))
            return true;
        if (!isDirectoryEntry(entry))
            return list.appendCopy(buffers->entry);
        // One that cannot be read is listed by its path alone.
        switch (listSubdirectory(dirfd(dir), entry.d_name, resolvedBase, buffers->base, list)) {
        case ListWalk::Listed:
            return true;
        case ListWalk::Unreadable:
            return list.appendCopy(buffers->entry);
        case ListWalk::OutOfMemory:
            break;
        }
        return false;
    });
    return complete ? ListWalk::Listed : ListWalk::OutOfMemory;
}

ListWalk listPaths(const char *path, PathList &list)
{
    ListingBuffersPtr buffers = newListingBuffers();
    if (!buffers)
        return ListWalk::OutOfMemory;
    // A symbolic link keeps its own path, and its target is read.
    MallocPtr<char> absolute(get_absolute_path(path));
    if (!absolute)
        return failedWith(errno);
    if (!copyListBase(buffers->base, absolute.get()))
        return ListWalk::Unreadable;
    DirStream dir(opendir(absolute.get()));
    if (!dir)
        return failedWith(errno);
    // Below a link, paths continue from its target's resolved path.
    const char *resolvedBase = buffers->base;
    MallocPtr<char> target;
    if (path_is_link(absolute.get()) == 1) {
        target.reset(realpath(absolute.get(), nullptr));
        if (!target && errno == ENOMEM)
            return ListWalk::OutOfMemory;
        resolvedBase = target && copyListBase(buffers->entry, target.get()) ? buffers->entry
                                                                             : nullptr;
    }
    const ListWalk walk = listContents(dir.get(), buffers->base, resolvedBase, list);
    if (walk != ListWalk::Listed)
        return walk;
    // The directory's own path: "/" for the root rather than its empty base.
    return list.appendCopy(absolute.get()) ? ListWalk::Listed : ListWalk::OutOfMemory;
}

} // namespace

extern "C" char **get_path_list_from_dir(const char *path, int *count)
{
    return fileutil::runListing(listPaths, path, count);
}
