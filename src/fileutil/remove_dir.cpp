// remove_dir: removes a file or a whole directory tree. The tree is walked
// from descriptors (tree_walk.h), so entry paths of any length and trees
// of any depth are removed, and an entry is never reached through a path
// that could name another object. The walk stays on the mount of the path
// it was given: a directory mounted below it, also a bind mount of a
// directory of the same file system, keeps what it holds. It never enters
// the root or working directory of this process, nor another process's
// root, nor what holds them (protected_dirs.h).
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <new>
#include <sys/stat.h>
#include <unistd.h>

#include "base/c_resources.h"
#include "fileutil/directory_open.h"
#include "fileutil/failure_report.h"
#include "fileutil/object_identity.h"
#include "fileutil/path_refusal.h"
#include "fileutil/protected_dirs.h"
#include "fileutil/tree_walk.h"
#include "quelt_core.h"

namespace {

using namespace fileutil;
using quelt::Fd;
using quelt::MallocPtr;

enum class Named { Other, Root, Current };

// Root for the root written as slashes alone, Current for a path whose
// last component is ".": removing either empties more than the caller
// named.
Named namesRootOrCurrent(const char *path)
{
    size_t length = std::strlen(path);
    while (length > 0 && path[length - 1] == '/')
        --length;
    if (length == 0)
        return path[0] == '/' ? Named::Root : Named::Other;
    if (path[length - 1] == '.' && (length == 1 || path[length - 2] == '/'))
        return Named::Current;
    return Named::Other;
}

// What removeUnlessDirectory() gives for a directory, left to its caller.
constexpr int kDirectory = 1;

// Examines name (relative to dirFd, or AT_FDCWD) into st without following
// a link and removes it when it is a file. Returns remove_dir's result for
// what is no directory: 0 for a file, for nothing there and for a kind that
// is left alone, -1 for a link, which stays, -2 when it cannot be examined
// or, written with a trailing '/' (mustBeDirectory), is no directory.
int removeUnlessDirectory(int dirFd, const char *name, struct stat &st, bool mustBeDirectory)
{
    if (fstatat(dirFd, name, &st, AT_SYMLINK_NOFOLLOW) != 0) {
        if (errno == ENOENT)
            return 0;
        reportFailure("get directory stat error");
        return -2;
    }
    if (S_ISLNK(st.st_mode)) {
        errno = ELOOP;
        return -1;
    }
    if (mustBeDirectory && !S_ISDIR(st.st_mode)) {
        errno = ENOTDIR;
        reportFailure("get directory stat error");
        return -2;
    }
    if (S_ISREG(st.st_mode)) {
        unlinkat(dirFd, name, 0);
        return 0;
    }
    if (!S_ISDIR(st.st_mode)) {
        reportFailure("unknow file type!");
        return 0;
    }
    return kDirectory;
}

class Removal : public TreeVisitor {
public:
    explicit Removal(const ProtectedDirectories &kept) : kept_(kept) {}

    int visit(int dirFd, const ObjectId &dirId, const char *name) override
    {
        if (containsDotDot(name))
            return -1;
        struct stat st;
        if (removeUnlessDirectory(dirFd, name, st, false) != kDirectory)
            return -1;
        if (st.st_dev != dirId.device)
            return -1; // another file system mounted here stays
        Fd dir(openDirectoryAt(dirFd, name));
        if (!dir.valid()) {
            reportFailure("opendir error");
            return -1;
        }
        // Checked on what was opened: a mount made since fstatat() counts.
        if (isMountBoundary(dir.get(), dirId.device))
            return -1;
        // A root or working directory, or what holds one, stays like a mount.
        ObjectId id;
        if (!identify(dir.get(), id) || kept_.contains(id))
            return -1;
        return dir.release();
    }

    bool leave(int dirFd, const char *name) override
    {
        // Fails, without a word, when something below had to stay.
        unlinkat(dirFd, name, AT_REMOVEDIR);
        return true;
    }

private:
    const ProtectedDirectories &kept_;
};

int removeTree(const char *path)
{
    // The path as the kernel takes it, trailing slashes gone: with them,
    // lstat() and O_NOFOLLOW would follow a final symbolic link.
    size_t length = std::strlen(path);
    const bool trailingSlash = length > 0 && path[length - 1] == '/';
    while (length > 1 && path[length - 1] == '/')
        --length;
    MallocPtr<char> name(strndup(path, length));
    if (!name)
        return -2;
    struct stat st;
    const int result = removeUnlessDirectory(AT_FDCWD, name.get(), st, trailingSlash);
    if (result != kDirectory)
        return result;
    ProtectedDirectories kept;
    if (!kept.gather())
        return -2;
    // The path itself may be a mount point: its content is what was asked.
    Fd dir(openDirectoryAt(AT_FDCWD, name.get()));
    if (!dir.valid()) {
        reportFailure("opendir error");
        return -2;
    }
    // Judged on what was opened, not on what the name led to before.
    ObjectId id;
    if (!identify(dir.get(), id))
        return -2;
    // A root or working directory, or what holds one, is busy.
    if (kept.contains(id) || passesThroughProcessLink(name.get())) {
        errno = EBUSY;
        return -1;
    }
    // Reached from outside this process's root: another namespace's.
    if (!reachedFromRoot(dir.get(), name.get(), kept.root())) {
        errno = EXDEV;
        return -1;
    }
    Removal removal(kept);
    walkTree(dir.release(), removal);
    // Fails, without a word, when something below had to stay.
    unlinkat(AT_FDCWD, name.get(), AT_REMOVEDIR);
    return 0;
}

} // namespace

extern "C" int remove_dir(const char *path)
{
    if (path == nullptr || containsDotDot(path)) {
        errno = EINVAL;
        return -1;
    }
    switch (namesRootOrCurrent(path)) {
    case Named::Other:
        break;
    case Named::Root: // as rmdir() takes the root
        errno = EBUSY;
        return -1;
    case Named::Current: // and "."
        errno = EINVAL;
        return -1;
    }
    try {
        return removeTree(path);
    } catch (const std::bad_alloc &) {
        errno = ENOMEM;
        return -2;
    }
}
