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
#include <utility>
#include <vector>

#include "base/c_resources.h"
#include "fileutil/absolute_dir_walk.h"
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

// A directory being listed: its entries are named listedBase "/" the name,
// and its subdirectories' paths continue from resolvedBase (NULL when it
// could not be resolved). buffers->base holds the path of the subdirectory
// being listed below it, buffers->entry the entry at hand.
struct PathLevel {
    DirStream dir;
    const char *listedBase;
    const char *resolvedBase;
    ListingBuffersPtr buffers;
};

// Opens the subdirectory `name` of the directory the level below it reads,
// its path composed in parent.buffers->base, as the next level down.
ListWalk enterSubdirectory(const char *name, std::vector<PathLevel> &levels)
{
    PathLevel &parent = levels.back();
    char *base = parent.buffers->base;
    if (parent.resolvedBase == nullptr)
        return ListWalk::Unreadable;
    if (!composeListedPath(base, parent.resolvedBase, name))
        return pathTooLong();
    ListingBuffersPtr buffers = newListingBuffers();
    if (!buffers)
        return ListWalk::OutOfMemory;
    Fd fd(openDirectoryAt(dirfd(parent.dir.get()), name));
    if (!fd.valid())
        return failedWith(errno);
    DirStream dir(fdopendir(fd.get()));
    if (!dir)
        return failedWith(errno);
    fd.release(); // the stream owns the descriptor now
    levels.push_back(PathLevel{std::move(dir), base, base, std::move(buffers)});
    return ListWalk::Listed;
}

// Lists what the open directory holds, depth first and each subdirectory
// after its contents, ending with topPath. The way down is kept on the
// heap: a tree may be two thousand levels deep, more than a small thread
// stack holds by recursion.
ListWalk listTree(PathLevel top, const char *topPath, PathList &list)
{
    std::vector<PathLevel> levels;
    levels.push_back(std::move(top));
    while (!levels.empty()) {
        PathLevel &level = levels.back();
        const struct dirent *entry = nextEntry(level.dir.get());
        if (entry == nullptr) {
            levels.pop_back();
            // The directory's own path, as its parent composed it.
            const char *own = levels.empty() ? topPath : levels.back().buffers->base;
            if (!list.appendCopy(own))
                return ListWalk::OutOfMemory;
            continue;
        }
        char *entryPath = level.buffers->entry;
        if (!composeListedPath(entryPath, level.listedBase, entry->d_name))
            return pathTooLong();
        if (!isDirectoryEntry(*entry)) {
            if (!list.appendCopy(entryPath))
                return ListWalk::OutOfMemory;
            continue;
        }
        // One that cannot be read is listed by its path alone.
        const ListWalk entered = enterSubdirectory(entry->d_name, levels);
        switch (entered) {
        case ListWalk::Listed:
            break;
        case ListWalk::Unreadable:
            if (!list.appendCopy(entryPath))
                return ListWalk::OutOfMemory;
            break;
        case ListWalk::OutOfMemory:
        case ListWalk::Failed:
            return entered;
        }
    }
    return ListWalk::Listed;
}

ListWalk listPaths(const char *path, PathList &list)
{
    ListingBuffersPtr buffers = newListingBuffers();
    if (!buffers)
        return ListWalk::OutOfMemory;
    MallocPtr<char> absolute;
    DirStream dir;
    const ListWalk opened = openAbsoluteDirectory(path, absolute, buffers->base, dir);
    if (opened != ListWalk::Listed)
        return opened;
    // Below a link, paths continue from its target's resolved path.
    const char *resolvedBase = buffers->base;
    MallocPtr<char> target;
    if (path_is_link(absolute.get()) == 1) {
        target.reset(realpath(absolute.get(), nullptr));
        if (!target && errno == ENOMEM)
            return ListWalk::OutOfMemory;
        if (!target && errno == ENAMETOOLONG)
            return pathTooLong();
        if (target && !copyListBase(buffers->entry, target.get()))
            return pathTooLong();
        resolvedBase = target ? buffers->entry : nullptr;
    }
    ListingBuffersPtr working = newListingBuffers();
    if (!working)
        return ListWalk::OutOfMemory;
    // The directory's own path comes last: "/" for the root rather than its
    // empty base.
    return listTree(PathLevel{std::move(dir), buffers->base, resolvedBase, std::move(working)},
                    absolute.get(), list);
}

} // namespace

extern "C" char **get_path_list_from_dir(const char *path, int *count)
{
    return fileutil::runListing(listPaths, path, count);
}
