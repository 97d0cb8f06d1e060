// remove_dir: removes a file or a whole directory tree. Entries are removed
// relative to the descriptor of the directory that holds them, so entry
// paths of any length work, nothing is ever cut short, and an entry is
// never reached through a path that could name another object.
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "fileutil/dir_entries.h"
#include "base/c_resources.h"
#include "fileutil/path_refusal.h"
#include "quelt_core.h"

namespace {

using namespace fileutil;

int removeObject(int dirFd, const char *name);

// Removes what the directory holds; what cannot be removed stays.
void removeEntries(DIR *dir)
{
    const int fd = dirfd(dir);
    forEachEntry(dir, [fd](const struct dirent &entry) {
        removeObject(fd, entry.d_name);
        return true;
    });
}

// Opens a directory to be emptied. A directory replaced by a link since it
// was examined is not followed.
DIR *openDirectoryAt(int dirFd, const char *name)
{
    Fd fd(openat(dirFd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!fd.valid())
        return nullptr;
    DIR *dir = fdopendir(fd.get());
    if (dir != nullptr)
        fd.release(); // the stream owns the descriptor now
    return dir;
}

// Removes name, relative to dirFd (AT_FDCWD for the caller's own path).
int removeObject(int dirFd, const char *name)
{
    if (containsDotDot(name))
        return -1;
    struct stat st;
    if (fstatat(dirFd, name, &st, AT_SYMLINK_NOFOLLOW) != 0) {
        if (errno == ENOENT)
            return 0;
        std::perror("get directory stat error");
        return -2;
    }
    if (S_ISLNK(st.st_mode))
        return -1;
    if (S_ISREG(st.st_mode)) {
        unlinkat(dirFd, name, 0);
        return 0;
    }
    if (!S_ISDIR(st.st_mode)) {
        std::perror("unknow file type!");
        return 0;
    }
    DirStream dir(openDirectoryAt(dirFd, name));
    if (!dir) {
        std::perror("opendir error");
        return -2;
    }
    removeEntries(dir.get());
    dir.reset();
    // Fails, without a word, when something below had to stay.
    unlinkat(dirFd, name, AT_REMOVEDIR);
    return 0;
}

} // namespace

extern "C" int remove_dir(const char *path)
{
    if (path == nullptr)
        return -1;
    return removeObject(AT_FDCWD, path);
}
