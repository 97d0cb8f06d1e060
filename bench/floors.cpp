#include "floors.h"

#include <libmount/libmount.h>
#include <sys/stat.h>

#include <climits>
#include <cstdlib>
#include <cstring>

namespace {

// The system calls of one entry, on stack buffers: nothing but what the
// kernel and libc's realpath() must do.
void entrySystemCalls(libmnt_fs *fs)
{
    char resolved[PATH_MAX];
    const char *target = mnt_fs_get_target(fs);
    if (target == nullptr)
        return;
    if (realpath(target, resolved) == nullptr) {
        // Unresolvable mount points cost the call all the same.
    }

    const char *source = mnt_fs_get_source(fs);
    const char *root = mnt_fs_get_root(fs);
    if (source == nullptr || root == nullptr)
        return;
    // The source and root joined by one '/', as the reader joins them.
    char joined[2 * PATH_MAX];
    const std::size_t sourceLength = std::strlen(source);
    const std::size_t rootLength = std::strlen(root);
    if (sourceLength + rootLength + 2 > sizeof joined)
        return;
    std::memcpy(joined, source, sourceLength);
    std::size_t length = sourceLength;
    const bool sourceSlash = sourceLength > 0 && source[sourceLength - 1] == '/';
    const bool rootSlash = rootLength > 0 && root[0] == '/';
    if (sourceLength > 0 && rootLength > 0 && !sourceSlash && !rootSlash)
        joined[length++] = '/';
    const std::size_t skip = sourceSlash && rootSlash ? 1 : 0;
    std::memcpy(joined + length, root + skip, rootLength - skip);
    length += rootLength - skip;
    joined[length] = '\0';

    const char *sourcePath = realpath(joined, resolved) != nullptr ? resolved : joined;
    char trimmed[2 * PATH_MAX];
    std::size_t trimmedLength = std::strlen(sourcePath);
    std::memcpy(trimmed, sourcePath, trimmedLength + 1);
    while (trimmedLength > 1 && trimmed[trimmedLength - 1] == '/')
        trimmed[--trimmedLength] = '\0';
    if (trimmed[0] == '/') {
        struct stat status;
        if (stat(trimmed, &status) != 0) {
            // A missing source costs the call all the same.
        }
    }
}

template <typename PerEntry>
std::size_t walkMountTable(PerEntry perEntry)
{
    libmnt_table *table = mnt_new_table();
    if (table == nullptr)
        return 0;
    std::size_t entries = 0;
    if (mnt_table_parse_file(table, "/proc/self/mountinfo") == 0) {
        libmnt_iter *iter = mnt_new_iter(MNT_ITER_FORWARD);
        libmnt_fs *fs = nullptr;
        while (iter != nullptr && mnt_table_next_fs(table, iter, &fs) == 0) {
            perEntry(fs);
            ++entries;
        }
        mnt_free_iter(iter);
    }
    mnt_free_table(table);
    return entries;
}

} // namespace

namespace quelt_bench {

std::size_t readMountTable()
{
    return walkMountTable([](libmnt_fs *fs) {
        // Touch what the reader takes from each entry.
        volatile const char *target = mnt_fs_get_target(fs);
        volatile const char *source = mnt_fs_get_source(fs);
        volatile const char *root = mnt_fs_get_root(fs);
        (void)target;
        (void)source;
        (void)root;
    });
}

std::size_t readMountTableWithSystemCalls()
{
    return walkMountTable(entrySystemCalls);
}

} // namespace quelt_bench
