// get_dir_list: the entries of one directory, without descending.
#include "fileutil/absolute_dir_walk.h"
#include "fileutil/path_list.h"
#include "quelt_core.h"

namespace {

using namespace fileutil;
using quelt::MallocPtr;

ListWalk listEntries(const char *path, PathList &list)
{
    // Declared out here so that the walk's absolute path outlives the walk and is freed on return.
    MallocPtr<char> absolute;
    return walkAbsoluteDirectory(path, absolute, [&](const char *entryPath, const struct dirent &) {
        // The entry's type is ignored, so subdirectories are listed like files; false means the
        // append failed.
        return list.appendCopy(entryPath);
    });
}

} // namespace

extern "C" char **get_dir_list(const char *path, int *count)
{
    return fileutil::runListing(listEntries, path, count);
}
