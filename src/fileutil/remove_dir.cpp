// remove_dir: removes a file or a whole directory tree. The tree is walked
// from descriptors (tree_walk.h), so entry paths of any length and trees
// of any depth are removed, and an entry is never reached through a path
// that could name another object. The walk stays on the mount of the path
// it was given: a directory mounted below it, also a bind mount of a
// directory of the same file system, keeps what it holds.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "base/c_resources.h"
#include "fileutil/directory_open.h"
#include "fileutil/object_identity.h"
#include "fileutil/path_refusal.h"
#include "fileutil/tree_walk.h"
#include "quelt_core.h"

namespace {

using namespace fileutil;
using quelt::Fd;

// True for the root written as slashes alone, and for a path whose last
// component is ".": removing either empties more than the caller named.
bool namesRootOrCurrent(const char *path)
{
    size_t length = std::strlen(path);
    while (length > 0 && path[length - 1] == '/')
        --length;
    if (length == 0)
        return path[0] == '/';
    return path[length - 1] == '.' && (length == 1 || path[length - 2] == '/');
}

// True when st is the process's root directory, under whatever name.
bool isProcessRoot(const struct stat &st)
{
    struct stat root;
    return stat("/", &root) == 0 && objectIdOf(root) == objectIdOf(st);
}

// What removeUnlessDirectory() gives for a directory, left to its caller.
constexpr int kDirectory = 1;

// Examines name (relative to dirFd, or AT_FDCWD) into st without following
// a link and removes it when it is a file. Returns remove_dir's result for
// what is no directory: 0 for a file, for nothing there and for a kind that
// is left alone, -1 for a link, which stays, -2 when it cannot be examined.
int removeUnlessDirectory(int dirFd, const char *name, struct stat &st)
{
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
    return kDirectory;
}

class Removal : public TreeVisitor {
public:
    int visit(int dirFd, const ObjectId &dirId, const char *name) override
    {
        if (containsDotDot(name))
            return -1;
        struct stat st;
        if (removeUnlessDirectory(dirFd, name, st) != kDirectory)
            return -1;
        if (st.st_dev != dirId.device)
            return -1; // another file system mounted here stays
        Fd dir(openDirectoryAt(dirFd, name));
        if (!dir.valid()) {
            std::perror("opendir error");
            return -1;
        }
        // Checked on what was opened: a mount made since fstatat() counts.
        if (isMountBoundary(dir.get(), dirId.device))
            return -1;
        return dir.release();
    }

    bool leave(int dirFd, const char *name) override
    {
        // Fails, without a word, when something below had to stay.
        unlinkat(dirFd, name, AT_REMOVEDIR);
        return true;
    }
};

} // namespace

extern "C" int remove_dir(const char *path)
{
    if (path == nullptr || containsDotDot(path) || namesRootOrCurrent(path))
        return -1;
    struct stat st;
    const int result = removeUnlessDirectory(AT_FDCWD, path, st);
    if (result != kDirectory)
        return result;
    if (isProcessRoot(st))
        return -1;
    // The path itself may be a mount point: its content is what was asked.
    const int dir = openDirectoryAt(AT_FDCWD, path);
    if (dir < 0) {
        std::perror("opendir error");
        return -2;
    }
    Removal removal;
    walkTree(dir, removal);
    // Fails, without a word, when something below had to stay.
    rmdir(path);
    return 0;
}
