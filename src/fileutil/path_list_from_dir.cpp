// get_path_list_from_dir: every path below a directory, in post-order: the
// contents of each directory come before it, and the directory asked for
// comes last.
#include "fileutil/absolute_dir_stream.h"
#include "fileutil/dir_entries.h"
#include "fileutil/holders.h"
#include "fileutil/listing_buffers.h"
#include "fileutil/path_list.h"
#include "quelt_core.h"

namespace {

using namespace fileutil;

ListWalk listPaths(const char *path, PathList &list)
{
    ListingBuffersPtr buffers = newListingBuffers();
    if (!buffers)
        return ListWalk::OutOfMemory;
    MallocPtr<char> absolute;
    DirStream dir(openAbsoluteDirectory(path, absolute, buffers->base));
    if (!dir)
        return ListWalk::Unreadable;
    const bool complete = forEachEntry(dir.get(), [&](const struct dirent &entry) {
        composeListedPath(buffers->entry, buffers->base, entry.d_name);
        if (!isDirectoryEntry(entry))
            return list.appendCopy(buffers->entry);
        // The nested call ends with the subdirectory's own path; one that
        // cannot be read is listed by its path alone.
        switch (listPaths(buffers->entry, list)) {
        case ListWalk::Listed:
            return true;
        case ListWalk::Unreadable:
            return list.appendCopy(buffers->entry);
        case ListWalk::OutOfMemory:
            break;
        }
        return false;
    });
    // The directory's own path: the base, but "/" for the root rather than
    // its empty base.
    if (!complete || !list.appendCopy(absolute.get()))
        return ListWalk::OutOfMemory;
    return ListWalk::Listed;
}

} // namespace

extern "C" char **get_path_list_from_dir(const char *path, int *count)
{
    if (path == nullptr || count == nullptr)
        return nullptr;
    PathList list;
    const ListWalk walk = listPaths(path, list);
    return handOutList(walk, list, count);
}
