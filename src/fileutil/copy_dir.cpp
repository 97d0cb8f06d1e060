// copy_dir: copies a directory tree, under the source's last name, into an
// existing directory. The tree is walked from descriptors on both sides
// (tree_walk.h): a directory swapped for a symbolic link while the copy
// runs is not followed, neither in the source nor in the copy. Entries are
// still judged by the lengths their paths would have, so what a path could
// not name stays out of the copy as before.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <new>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>
#include <vector>

#include "base/c_resources.h"
#include "fileutil/copy_file.h"
#include "fileutil/directory_open.h"
#include "fileutil/failure_report.h"
#include "fileutil/object_identity.h"
#include "fileutil/overlay_layers.h"
#include "fileutil/path_refusal.h"
#include "fileutil/tree_walk.h"
#include "quelt_core.h"
#include "securec.h"

namespace {

using namespace fileutil;
using quelt::Fd;
using quelt::MallocPtr;

constexpr size_t kCopyPathSize = 4096;
constexpr size_t kLongestCopyPath = kCopyPathSize - 1;

// The source and the new directory as texts, for their checks and lengths.
struct CopyPaths {
    char source[kCopyPathSize]; // the source, one trailing '/' removed
    char target[kCopyPathSize]; // the new directory
};

int refuse(int error, int result)
{
    errno = error;
    return result;
}

bool copyInto(char *buffer, const char *path)
{
    const size_t length = std::strlen(path);
    if (length >= kCopyPathSize)
        return false;
    std::memcpy(buffer, path, length + 1);
    return true;
}

// Fills paths.source and paths.target (the destination, '/', the source's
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
        if (targetLength == kLongestCopyPath)
            return false;
        if (strcat_s(paths.target, kCopyPathSize, "/") != EOK)
            return false;
    }
    const char *slash = std::strrchr(paths.source, '/');
    if (slash == nullptr)
        return false;
    const char *name = slash + 1;
    if (std::strlen(paths.target) + std::strlen(name) > kLongestCopyPath)
        return false;
    return strcat_s(paths.target, kCopyPathSize, name) == EOK;
}

// One directory of the copy: where its entries go, and how long its path
// below the top is, the same below the source and below the copy.
struct CopyLevel {
    ObjectId id;
    size_t belowLength;
    HeldParent parent; // set when ".." cannot lead back up
};

class TreeCopy : public TreeVisitor {
public:
    TreeCopy(int targetFd, const ObjectId &targetId, size_t sourceLength, size_t targetLength)
        : copyRoot_(targetId), sourceLength_(sourceLength), targetLength_(targetLength),
          target_(targetFd)
    {
        levels_.push_back(CopyLevel{targetId, 0, HeldParent()});
    }

    int visit(int dirFd, const ObjectId &, const char *name) override
    {
        const size_t below = levels_.back().belowLength + 1 + std::strlen(name);
        if (sourceLength_ + below > kLongestCopyPath)
            return -1;
        const bool fits = targetLength_ + below <= kLongestCopyPath;
        struct stat st;
        if (fstatat(dirFd, name, &st, AT_SYMLINK_NOFOLLOW) != 0)
            return -1;
        if (S_ISLNK(st.st_mode)) {
            copyLink(dirFd, name, fits);
            return -1;
        }
        if (S_ISREG(st.st_mode)) {
            if (fits && !containsDotDot(name))
                copyNewFileAt(dirFd, name, target_.get(), name);
            return -1;
        }
        if (!S_ISDIR(st.st_mode)) {
            reportFailure("unknow file type!");
            return -1;
        }
        // The copy itself, met in the source when it is made inside it.
        if (objectIdOf(st) == copyRoot_ || !fits)
            return -1;
        return enter(dirFd, name, below, st.st_mode);
    }

    bool leave(int, const char *) override
    {
        HeldParent held = std::move(levels_.back().parent);
        levels_.pop_back();
        Fd parent(openParentBack(target_.get(), levels_.back().id, held));
        if (!parent.valid())
            return false; // the copy was moved away meanwhile
        target_ = std::move(parent);
        return true;
    }

private:
    // A link is never followed. One to a directory becomes an empty
    // directory of its name, one to anything but a file is reported, and
    // one to a file or to nothing stays out.
    void copyLink(int dirFd, const char *name, bool fits)
    {
        struct stat st;
        if (fstatat(dirFd, name, &st, 0) != 0 || S_ISREG(st.st_mode))
            return;
        if (S_ISDIR(st.st_mode)) {
            if (fits)
                makeDirectory(name, st.st_mode);
            return;
        }
        reportFailure("unknow file type!");
    }

    // Makes the copy's directory `name` with the source's permission bits,
    // as the file-creation mask lets them through. Where the name is taken,
    // by a symbolic link too, mkdirat() makes nothing and follows nothing.
    bool makeDirectory(const char *name, mode_t mode)
    {
        if (containsDotDot(name))
            return false;
        return mkdirat(target_.get(), name, mode & 07777) == 0;
    }

    // Makes the copy of the source directory `name` and goes down into
    // both; its path below the top is belowLength long. The source is
    // opened first and the copy gets the permission bits of what was
    // opened: a directory swapped in after fstatat() must not be copied
    // under the more open bits of the one it replaced.
    int enter(int dirFd, const char *name, size_t belowLength, mode_t examinedMode)
    {
        Fd source(openDirectoryAt(dirFd, name));
        const int openError = errno;
        struct stat opened;
        const bool readable = source.valid() && fstat(source.get(), &opened) == 0;
        if (readable && objectIdOf(opened) == copyRoot_)
            return -1;
        if (!makeDirectory(name, readable ? opened.st_mode : examinedMode))
            return -1;
        if (!source.valid()) {
            errno = openError;
            reportFailure("opendir error");
            return -1;
        }
        // Where others may write, one of theirs may have been swapped in.
        Fd copy(openDirectoryAt(target_.get(), name));
        struct stat made;
        if (!copy.valid() || fstat(copy.get(), &made) != 0 || made.st_uid != geteuid())
            return -1;
        const ObjectId id = objectIdOf(made);
        HeldParent parent = holdParentIfNeeded(copy.get(), target_, levels_.back().id);
        levels_.push_back(CopyLevel{id, belowLength, std::move(parent)});
        target_ = std::move(copy); // closes the parent, unless held
        return source.release();
    }

    const ObjectId copyRoot_;
    // The lengths of the source's path and of the copy's at the top.
    const size_t sourceLength_;
    const size_t targetLength_;
    Fd target_;
    std::vector<CopyLevel> levels_;
};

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
    // The destination as mkdir() takes it, a final symbolic link followed.
    // The copy is made in it and reached from it, never by its path again.
    Fd holder(open(destination, O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (!holder.valid())
        return -4;
    // The copy would be made in the source or below it, where it would
    // meet itself; or in an overlay that writes into the source.
    if (liesWithin(holder.get(), objectIdOf(st)))
        return refuse(EINVAL, -1);
    try {
        switch (overlayWritesWithin(holder.get(), objectIdOf(st))) {
        case OverlayLayers::Elsewhere:
            break;
        case OverlayLayers::Within:
            return refuse(EINVAL, -1);
        case OverlayLayers::Unknown:
            // Where the copy would land cannot be told: it may be the source.
            return refuse(EINVAL, -4);
        }
    } catch (const std::bad_alloc &) {
        return refuse(ENOMEM, -1);
    }
    // Opened before the copy is made, so that the copy gets the permission
    // bits of the directory that is read, not of one it replaced since.
    Fd dir(openDirectoryAt(AT_FDCWD, paths->source));
    const int openError = errno;
    struct stat opened;
    if (dir.valid() && fstat(dir.get(), &opened) == 0)
        st = opened;
    const char *name = std::strrchr(paths->target, '/') + 1;
    // The source's permission bits, as the file-creation mask lets them through.
    if (mkdirat(holder.get(), name, st.st_mode & 07777) != 0)
        return -4;
    // Checked only now: a refused source leaves the new directory empty.
    if (containsDotDot(paths->source) || path_is_link(paths->source) == 1)
        return -1;
    if (!dir.valid()) {
        errno = openError;
        reportFailure("opendir error");
        return -2;
    }
    // The directory just made, unless whoever may write the destination
    // swapped one of their own in: theirs never receives the copy.
    Fd copy(openDirectoryAt(holder.get(), name));
    struct stat made;
    if (!copy.valid() || fstat(copy.get(), &made) != 0)
        return -4;
    if (made.st_uid != geteuid()) {
        errno = EEXIST;
        return -4;
    }
    try {
        TreeCopy treeCopy(copy.release(), objectIdOf(made), std::strlen(paths->source),
                          std::strlen(paths->target));
        walkTree(dir.release(), treeCopy);
    } catch (...) {
        // Memory ran out before the walk began; what was made stays.
    }
    return 0;
}
