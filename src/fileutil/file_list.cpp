// get_file_list_from_dir: every non-directory below a directory. Each
// directory read is opened from its parent's descriptor so that it is the
// very object examined just before, and its base path is the one the kernel
// reports for it.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <utility>
#include <vector>

#include "base/c_resources.h"
#include "fileutil/absolute_dir_walk.h"
#include "fileutil/dir_entries.h"
#include "fileutil/directory_open.h"
#include "fileutil/listing_buffers.h"
#include "fileutil/object_identity.h"
#include "fileutil/path_list.h"
#include "fileutil/path_refusal.h"
#include "quelt_core.h"

namespace {

using namespace fileutil;
using quelt::DirStream;
using quelt::Fd;

// Room for a base of kListPathBufferSize - 1 characters and one more, so
// that a longer path, which readlink() would cut, is told from it.
constexpr size_t kProcLinkSize = kListPathBufferSize + 1;

// The kernel's path of an open directory, free of symbolic links, with one
// trailing '/' removed (the root gives the empty base). Its buffer is on
// the heap: a small thread stack has no room for a path.
bool readOpenDirectoryPath(int fd, char *base)
{
    char link[32];
    std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    quelt::MallocPtr<char> target(static_cast<char *>(std::malloc(kProcLinkSize)));
    if (!target)
        return false;
    const ssize_t length = readlink(link, target.get(), kProcLinkSize - 1);
    if (length < 0)
        return false;
    target.get()[length] = '\0';
    return copyListBase(base, target.get());
}

// Opens `name` in the directory open as parentFd (AT_FDCWD for the top,
// named by its path) as a directory stream when it is no link, its path
// holds no "..", and the directory opened is the object examined there.
// Below the top, both go from the parent's descriptor, not by the path: a
// directory above traded for a link meanwhile would lead the path
// elsewhere. Its base is the path the kernel reports for it, which must
// name it: a directory of another mount namespace, reached through
// /proc/PID/root, is reported under a path that names another object here.
// why tells a directory refused (Unreadable) from one that fails the whole
// listing.
DIR *openExaminedDirectory(int parentFd, const char *name, const char *path, char *base,
                           ListWalk &why)
{
    why = ListWalk::Unreadable;
    if (containsDotDot(path)) {
        errno = EINVAL;
        return nullptr;
    }
    struct stat examined;
    if (fstatat(parentFd, name, &examined, AT_SYMLINK_NOFOLLOW) != 0)
        return nullptr;
    if (S_ISLNK(examined.st_mode)) {
        errno = ELOOP;
        return nullptr;
    }
    Fd fd(openDirectoryAt(parentFd, name));
    if (!fd.valid()) {
        why = failedWith(errno);
        return nullptr;
    }
    struct stat opened;
    if (fstat(fd.get(), &opened) != 0)
        return nullptr;
    if (objectIdOf(opened) != objectIdOf(examined)) {
        errno = ESTALE; // swapped since it was examined
        return nullptr;
    }
    if (!readOpenDirectoryPath(fd.get(), base)) {
        why = failedWith(errno);
        return nullptr;
    }
    struct stat named;
    if (lstat(base[0] == '\0' ? "/" : base, &named) == 0 ? objectIdOf(named) != objectIdOf(opened)
                                                        : errno != ENAMETOOLONG) {
        errno = ESTALE;
        why = ListWalk::Failed;
        return nullptr;
    }
    DIR *dir = fdopendir(fd.get());
    if (dir != nullptr)
        fd.release(); // the stream owns the descriptor now
    else
        why = failedWith(errno);
    return dir;
}

// A directory being listed, and the buffers of its base and entry paths.
struct FileLevel {
    DirStream dir;
    ListingBuffersPtr buffers;
};

// Opens the directory `name` of parentFd, whose path is `path`, as the
// next level down. Unreadable leaves levels as it was.
ListWalk enterDirectory(int parentFd, const char *name, const char *path,
                        std::vector<FileLevel> &levels)
{
    ListingBuffersPtr buffers = newListingBuffers();
    if (!buffers)
        return ListWalk::OutOfMemory;
    ListWalk why = ListWalk::Unreadable;
    DirStream dir(openExaminedDirectory(parentFd, name, path, buffers->base, why));
    if (!dir)
        return why;
    levels.push_back(FileLevel{std::move(dir), std::move(buffers)});
    return ListWalk::Listed;
}

// Depth first, each subdirectory's files where it was met. The way down is
// kept on the heap: a tree may be two thousand levels deep, more than a
// small thread stack holds by recursion.
ListWalk listFiles(const char *path, PathList &list)
{
    // Trailing slashes would make fstatat() and O_NOFOLLOW follow a final
    // symbolic link; the root keeps one.
    std::string name(path);
    while (name.size() > 1 && name.back() == '/')
        name.pop_back();
    std::vector<FileLevel> levels;
    const ListWalk top = enterDirectory(AT_FDCWD, name.c_str(), path, levels);
    if (top != ListWalk::Listed)
        return top;
    while (!levels.empty()) {
        FileLevel &level = levels.back();
        const struct dirent *entry = nextEntry(level.dir.get());
        if (entry == nullptr) {
            levels.pop_back();
            continue;
        }
        char *entryPath = level.buffers->entry;
        if (!composeListedPath(entryPath, level.buffers->base, entry->d_name))
            return pathTooLong();
        if (isDirectoryEntry(*entry)) {
            // A subdirectory that cannot be listed is left out with its tree.
            const int parentFd = dirfd(level.dir.get());
            const ListWalk entered = enterDirectory(parentFd, entry->d_name, entryPath, levels);
            if (entered == ListWalk::OutOfMemory || entered == ListWalk::Failed)
                return entered;
        } else if (!list.appendCopy(entryPath)) {
            return ListWalk::OutOfMemory;
        }
    }
    return ListWalk::Listed;
}

} // namespace

extern "C" char **get_file_list_from_dir(const char *path, int *count)
{
    return fileutil::runListing(listFiles, path, count);
}
