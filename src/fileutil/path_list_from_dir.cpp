// get_path_list_from_dir: every path below a directory, in post-order: the
// contents of each directory come before it, and the directory asked for
// comes last.
#include "fileutil/absolute_dir_walk.h"
#include "fileutil/path_list.h"
#include "quelt_core.h"

namespace {

using namespace fileutil;

ListWalk listPaths(const char *path, PathList &list)
{
    MallocPtr<char> absolute;
    const ListWalk walk = walkAbsoluteDirectory(
        path, absolute, [&](const char *entryPath, const struct dirent &entry) {
            if (!isDirectoryEntry(entry))
                return list.appendCopy(entryPath);
            // The nested call ends with the subdirectory's own path; one
            // that cannot be read is listed by its path alone.
            switch (listPaths(entryPath, list)) {
            case ListWalk::Listed:
                return true;
            case ListWalk::Unreadable:
                return list.appendCopy(entryPath);
            case ListWalk::OutOfMemory:
                break;
            }
            return false;
        });
    if (walk != ListWalk::Listed)
        return walk;
    // The directory's own path: its base, but "/" for the root rather than
    // the root's empty base.
    return list.appendCopy(absolute.get()) ? ListWalk::Listed : ListWalk::OutOfMemory;
}

} // namespace

extern "C" char **get_path_list_from_dir(const char *path, int *count)
{
    return fileutil::runListing(listPaths, path, count);
}
