// copy_dir: copies a directory tree, under the source's last name, into an
// existing directory. Files go through copy_file, subdirectories through a
// nested copy_dir; what those refuse stays out of the copy.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include "fileutil/dir_entries.h"
#include "base/c_resources.h"
#include "fileutil/path_refusal.h"
#include "quelt_core.h"
#include "securec.h"

namespace {

using namespace fileutil;

constexpr size_t kCopyPathSize = 4096;

// One level's paths. On the heap: a tree may be some two thousand levels
// deep, and these are sixteen kilobytes a level.
struct CopyPaths {
    char source[kCopyPathSize];      // the source, one trailing '/' removed
    char target[kCopyPathSize];      // the new directory
    char entrySource[kCopyPathSize]; // an entry in the source
    char entryTarget[kCopyPathSize]; // the same entry in the new directory
};

bool copyInto(char *buffer, const char *path)
{
    const size_t length = std::strlen(path);
    if (length >= kCopyPathSize)
        return false;
    std::memcpy(buffer, path, length + 1);
    return true;
}

// dir "/" name in buffer; false when it does not fit. A path cut to fit would
// name another object, so such an entry is passed over, just as the system
// refuses its whole path.
bool composeEntryPath(char *buffer, const char *dir, const char *name)
{
    const int length = std::snprintf(buffer, kCopyPathSize, "%s/%s", dir, name);
    return length >= 0 && static_cast<size_t>(length) < kCopyPathSize;
}

// Fills paths->source and paths->target (the destination, '/', the source's
// last name). False when a path is too long or the source has no '/'.
bool prepareTarget(CopyPaths &paths, const char *source, const char *destination)
{
    if (!copyInto(paths.source, source) || !copyInto(paths.target, destination))
        return false;
    size_t sourceLength = std::strlen(paths.source);
    if (sourceLength > 0 && paths.source[sourceLength - 1] == '/')
        paths.source[--sourceLength] = '\0';
    const size_t targetLength = std::strlen(paths.target);
    if (targetLength == 0 || paths.target[targetLength - 1] != '/') {
        if (targetLength == kCopyPathSize - 1)
            return false;
        if (strcat_s(paths.target, kCopyPathSize, "/") != EOK)
            return false;
    }
    const char *slash = std::strrchr(paths.source, '/');
    if (slash == nullptr)
        return false;
    const char *name = slash + 1;
    if (std::strlen(paths.target) + std::strlen(name) > kCopyPathSize - 1)
        return false;
    return strcat_s(paths.target, kCopyPathSize, name) == EOK;
}

// Copies one entry of the source directory into the new directory.
void copyEntry(CopyPaths &paths, const char *name)
{
    if (!composeEntryPath(paths.entrySource, paths.source, name))
        return;
    struct stat st;
    if (stat(paths.entrySource, &st) != 0)
        return;
    if (S_ISREG(st.st_mode)) {
        if (composeEntryPath(paths.entryTarget, paths.target, name))
            copy_file(paths.entrySource, paths.entryTarget);
    } else if (S_ISDIR(st.st_mode)) {
        copy_dir(paths.entrySource, paths.target);
    } else {
        std::perror("unknow file type!");
    }
}

} // namespace

extern "C" int copy_dir(const char *source, const char *destination)
{
    if (source == nullptr || destination == nullptr)
        return -1;
    if (access(source, F_OK) != 0 || access(destination, F_OK) != 0)
        return -2;
    struct stat st;
    if (stat(source, &st) != 0)
        return -3;
    MallocPtr<CopyPaths> paths(static_cast<CopyPaths *>(std::malloc(sizeof(CopyPaths))));
    if (!paths || !prepareTarget(*paths, source, destination))
        return -1;
    if (containsDotDot(paths->target) || path_is_link(paths->target) == 1)
        return -1;
    // The source's permission bits, as the file-creation mask lets them through.
    if (mkdir(paths->target, st.st_mode & 07777) != 0)
        return -4;
    // Checked only now: a refused source leaves the new directory empty.
    if (containsDotDot(paths->source) || path_is_link(paths->source) == 1)
        return -1;
    DirStream dir(opendir(paths->source));
    if (!dir) {
        std::perror("opendir error");
        return -2;
    }
    forEachEntry(dir.get(), [&](const struct dirent &entry) {
        copyEntry(*paths, entry.d_name);
        return true;
    });
    return 0;
}
