// The path of the content that one mount entry shows: its source followed
// by the directory of that file system that is mounted.
#include <libmount/libmount.h>

#include "mounts/mount_table.h"
#include "mounts/path_text.h"

std::string getFullSource(struct libmnt_fs *fs)
{
    if (fs == nullptr)
        return {};
    const char *rawSource = mnt_fs_get_source(fs);
    const char *rawRoot = mnt_fs_get_root(fs);
    if (rawSource == nullptr || rawRoot == nullptr)
        return {};

    const std::string source = trim(rawSource);
    const std::string root = trim(rawRoot);
    if (source.empty())
        return root;
    if (root.empty())
        return source;

    // Exactly one '/' between the two; only one of two meeting slashes goes.
    const bool sourceSlash = source.back() == '/';
    const bool rootSlash = root.front() == '/';
    if (sourceSlash && rootSlash)
        return source + root.substr(1);
    if (!sourceSlash && !rootSlash)
        return source + "/" + root;
    return source + root;
}
