// get_dir_list: the entries of one directory, without descending.
#include "fileutil/absolute_dir_stream.h"
#include "fileutil/dir_entries.h"
#include "fileutil/holders.h"
#include "fileutil/listing_buffers.h"
#include "fileutil/path_list.h"
#include "quelt_core.h"

namespace {

using namespace fileutil;

ListWalk listEntries(const char *path, PathList &list)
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
        return list.appendCopy(buffers->entry);
    });
    return complete ? ListWalk::Listed : ListWalk::OutOfMemory;
}

} // namespace

extern "C" char **get_dir_list(const char *path, int *count)
{
    if (path == nullptr || count == nullptr)
        return nullptr;
    PathList list;
    const ListWalk walk = listEntries(path, list);
    return handOutList(walk, list, count);
}
