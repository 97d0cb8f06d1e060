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
#include "fileutil/creation_mask.h"
#include "fileutil/directory_open.h"
#include "fileutil/failure_report.h"
#include "fileutil/new_object.h"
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
    if (length >= kCopyPathSize) {
        errno = ENAMETOOLONG;
        return false;
    }
    std::memcpy(buffer, path, length + 1);
    return true;
}

// Fills paths.source and paths.target (the destination, '/', the source's
// last name). False when a path is too long (ENAMETOOLONG) or the source
// has no '/' (EINVAL).
bool prepareTarget(CopyPaths &paths, const char *source, const char *destination)
{
    if (!copyInto(paths.source, source) || !copyInto(paths.target, destination))
        return false;
    size_t sourceLength = std::strlen(paths.source);
    if (sourceLength > 0 && paths.source[sourceLength - 1] == '/')
        paths.source[--sourceLength] = '\0';
    const size_t targetLength = std::strlen(paths.target);
    if (targetLength == 0 || paths.target[targetLength - 1] != '/') {
        if (targetLength == kLongestCopyPath || strcat_s(paths.target, kCopyPathSize, "/") != EOK)
            return refuse(ENAMETOOLONG, false);
    }
    const char *slash = std::strrchr(paths.source, '/');
    if (slash == nullptr)
        return refuse(EINVAL, false);
    const char *name = slash + 1;
    if (std::strlen(paths.target) + std::strlen(name) > kLongestCopyPath ||
        strcat_s(paths.target, kCopyPathSize, name) != EOK)
        return refuse(ENAMETOOLONG, false);
    return true;
}

// The mode a copied directory ends with: the source's permission bits as
// the file-creation mask lets them through, and its setgid and sticky bits.
mode_t directoryMode(mode_t source, mode_t mask)
{
    return (source & 0777 & ~mask) | (source & (S_ISGID | S_ISVTX));
}

// Makes the directory `name` of parent for the copy, for the caller alone
// (0700) with the group gid (or no group bits) and no ACL; its mode is
// set once its content is there. Its descriptor, opened for reading, or
// -1: where the name is taken, by a symbolic link too, mkdirat() makes
// nothing and follows nothing, and a directory that another user swapped
// in for the one made (EEXIST) is not used.
int makeCopyDirectory(int parent, const char *name, gid_t gid)
{
    if (mkdirat(parent, name, 0700) != 0)
        return -1;
    Fd dir(openDirectoryAt(parent, name));
    struct stat made;
    if (!dir.valid() || fstat(dir.get(), &made) != 0)
        return -1;
    if (made.st_uid != geteuid()) {
        errno = EEXIST;
        return -1;
    }
    if (!settleAttributes(dir.get(), gid, 0700, true))
        return -1;
    return dir.release();
}

// One directory of the copy: where its entries go, how long its path
// below the top is (the same below the source and below the copy), and
// the group and mode it ends with.
struct CopyLevel {
    ObjectId id;
    size_t belowLength;
    HeldParent parent; // set when ".." cannot lead back up
    gid_t gid;
    mode_t mode;
};

class TreeCopy : public TreeVisitor {
public:
    TreeCopy(int targetFd, const ObjectId &targetId, size_t sourceLength, size_t targetLength,
             mode_t mask)
        : copyRoot_(targetId), sourceLength_(sourceLength), targetLength_(targetLength),
          mask_(mask), target_(targetFd)
    {
        levels_.push_back(CopyLevel{targetId, 0, HeldParent(), 0, 0});
    }

    // The errno of the first entry that could not be copied; 0 when none.
    int error() const { return error_; }

    void fail(int error)
    {
        if (error_ == 0)
            error_ = error != 0 ? error : EIO;
    }

    int visit(int dirFd, const ObjectId &, const char *name) override
    {
        const size_t below = levels_.back().belowLength + 1 + std::strlen(name);
        if (sourceLength_ + below > kLongestCopyPath)
            return -1;
        const bool fits = targetLength_ + below <= kLongestCopyPath;
        struct stat st;
        if (fstatat(dirFd, name, &st, AT_SYMLINK_NOFOLLOW) != 0) {
            if (errno != ENOENT) // gone meanwhile: nothing to copy
                fail(errno);
            return -1;
        }
        if (S_ISLNK(st.st_mode)) {
            copyLink(dirFd, name, fits);
            return -1;
        }
        if (S_ISREG(st.st_mode)) {
            if (fits && !containsDotDot(name) &&
                copyNewFileAt(dirFd, name, target_.get(), name, mask_) != 0)
                fail(errno);
            return -1;
        }
        if (!S_ISDIR(st.st_mode)) {
            reportFailure("unknow file type!");
            return -1;
        }
        // The copy itself, met in the source when it is made inside it.
        if (objectIdOf(st) == copyRoot_ || !fits || containsDotDot(name))
            return -1;
        return enter(dirFd, name, below, st);
    }

    bool leave(int, const char *) override
    {
        CopyLevel level = std::move(levels_.back());
        levels_.pop_back();
        // The way back up is opened before the directory gets its mode,
        // which may forbid the caller to search it.
        Fd parent(openParentBack(target_.get(), levels_.back().id, level.parent));
        if (!settleAttributes(target_.get(), level.gid, level.mode, true))
            fail(errno);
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
            if (fits && !containsDotDot(name))
                makeEmptyDirectory(name, st);
            return;
        }
        reportFailure("unknow file type!");
    }

    void makeEmptyDirectory(const char *name, const struct stat &st)
    {
        Fd made(makeCopyDirectory(target_.get(), name, st.st_gid));
        if (!made.valid() ||
            !settleAttributes(made.get(), st.st_gid, directoryMode(st.st_mode, mask_), true))
            fail(errno);
    }

    // Makes the copy of the source directory `name` and goes down into
    // both; its path below the top is belowLength long. The source is
    // opened first and the copy gets the group and permission bits of what
    // was opened: a directory swapped in after fstatat() must not be
    // copied under the more open bits of the one it replaced.
    int enter(int dirFd, const char *name, size_t belowLength, struct stat st)
    {
        Fd source(openDirectoryAt(dirFd, name));
        const int openError = errno;
        struct stat opened;
        if (source.valid() && fstat(source.get(), &opened) == 0) {
            if (objectIdOf(opened) == copyRoot_)
                return -1;
            st = opened;
        }
        if (!source.valid()) {
            makeEmptyDirectory(name, st);
            errno = openError;
            reportFailure("opendir error");
            fail(openError);
            return -1;
        }
        Fd copy(makeCopyDirectory(target_.get(), name, st.st_gid));
        ObjectId id;
        if (!copy.valid() || !identify(copy.get(), id)) {
            fail(errno);
            return -1;
        }
        HeldParent parent = holdParentIfNeeded(copy.get(), target_, levels_.back().id);
        levels_.push_back(CopyLevel{id, belowLength, std::move(parent), st.st_gid,
                                    directoryMode(st.st_mode, mask_)});
        target_ = std::move(copy); // closes the parent, unless held
        return source.release();
    }

    const ObjectId copyRoot_;
    // The lengths of the source's path and of the copy's at the top.
    const size_t sourceLength_;
    const size_t targetLength_;
    const mode_t mask_;
    Fd target_;
    std::vector<CopyLevel> levels_;
    int error_ = 0;
};

// Copies what the directory open as dir holds into the copy open as copy
// (identity copyId); 0, or -1 with errno of the first entry that could
// not be copied.
int copyTree(Fd dir, int copy, const ObjectId &copyId, const CopyPaths &paths, mode_t mask)
{
    Fd walked(fcntl(copy, F_DUPFD_CLOEXEC, 0));
    if (!walked.valid())
        return -1;
    try {
        TreeCopy treeCopy(walked.release(), copyId, std::strlen(paths.source),
                          std::strlen(paths.target), mask);
        if (!walkTree(dir.release(), treeCopy))
            treeCopy.fail(errno == ENOMEM ? ENOMEM : ESTALE);
        if (treeCopy.error() != 0)
            return refuse(treeCopy.error(), -1);
        return 0;
    } catch (const std::bad_alloc &) {
        // Memory ran out before the walk began; what was made stays.
        return refuse(ENOMEM, -1);
    }
}

} // namespace

extern "C" int copy_dir(const char *source, const char *destination)
{
    if (source == nullptr || destination == nullptr)
        return refuse(EINVAL, -1);
    if (access(source, F_OK) != 0 || access(destination, F_OK) != 0)
        return -2;
    struct stat st;
    if (stat(source, &st) != 0)
        return -3;
    MallocPtr<CopyPaths> paths(static_cast<CopyPaths *>(std::malloc(sizeof(CopyPaths))));
    if (!paths)
        return refuse(ENOMEM, -1);
    if (!prepareTarget(*paths, source, destination))
        return -1;
    if (containsDotDot(paths->target))
        return refuse(EINVAL, -1);
    if (path_is_link(paths->target) == 1)
        return refuse(ELOOP, -1);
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
    const mode_t mask = fileCreationMask();
    // Opened before the copy is made, so that the copy gets the group and
    // permission bits of the directory that is read, not of one it
    // replaced since.
    Fd dir(openDirectoryAt(AT_FDCWD, paths->source));
    const int openError = errno;
    struct stat opened;
    if (dir.valid() && fstat(dir.get(), &opened) == 0)
        st = opened;
    const char *name = std::strrchr(paths->target, '/') + 1;
    // Unless whoever may write the destination swapped one of their own in
    // (EEXIST): theirs never receives the copy.
    Fd copy(makeCopyDirectory(holder.get(), name, st.st_gid));
    if (!copy.valid())
        return -4;
    const mode_t mode = directoryMode(st.st_mode, mask);
    int result = 0;
    // Checked only now: a refused source leaves the new directory empty.
    if (containsDotDot(paths->source)) {
        result = refuse(EINVAL, -1);
    } else if (path_is_link(paths->source) == 1) {
        result = refuse(ELOOP, -1);
    } else if (!dir.valid()) {
        errno = openError;
        reportFailure("opendir error");
        result = -2;
    } else {
        ObjectId copyId;
        result = identify(copy.get(), copyId) ? copyTree(std::move(dir), copy.get(), copyId,
                                                         *paths, mask)
                                              : -1;
    }
    // The mode comes last, once the content is there.
    const int error = errno;
    if (!settleAttributes(copy.get(), st.st_gid, mode, true) && result == 0)
        return -1;
    errno = error;
    return result;
}
