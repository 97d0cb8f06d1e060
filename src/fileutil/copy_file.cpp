// copy_file: copies the bytes of one regular file. A copy that lost data (a
// read error, a short or failed write, a source that changed its shape
// under it) is reported as a failure, and then nothing of it is left.
//
// Both files are examined and opened without following a link and judged
// by what was opened, not by their paths. The copy is written to a new
// file that no other principal can open, and put over the destination
// only when it is complete, so the destination's old bytes are never lost
// to a failed or self-overlapping copy (an overlay's merged view and its
// upper layer, say, name one file's bytes under two identities).
#include "fileutil/copy_file.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <new>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "base/c_resources.h"
#include "fileutil/copy_source.h"
#include "fileutil/creation_mask.h"
#include "fileutil/new_object.h"
#include "fileutil/object_identity.h"
#include "fileutil/path_refusal.h"
#include "quelt_core.h"

namespace {

using namespace fileutil;
using quelt::Fd;

int refuse(int error)
{
    errno = error;
    return -1;
}

bool failWith(int error)
{
    errno = error;
    return false;
}

// Splits path into the directory that holds its last name, opened from
// dirFd (following links, as a path is resolved), and that name.
bool openHolder(int dirFd, const char *path, Fd &holder, std::string &name)
{
    const char *slash = std::strrchr(path, '/');
    if (slash == nullptr) {
        holder = Fd(openat(dirFd, ".", O_PATH | O_DIRECTORY | O_CLOEXEC));
        name = path;
    } else {
        const std::string directory(path, size_t(slash - path));
        holder = Fd(openat(dirFd, directory.empty() ? "/" : directory.c_str(),
                           O_PATH | O_DIRECTORY | O_CLOEXEC));
        name = slash + 1;
    }
    if (name.empty())
        return failWith(EISDIR);
    return holder.valid();
}

bool closeWritten(Fd &fd)
{
    return close(fd.release()) == 0;
}

// True when name in holder is the root of a mount: a file bind-mounted
// there, which rename() cannot replace.
bool isMountedFile(int holder, const std::string &name)
{
    struct statx sx;
    return statx(holder, name.c_str(), AT_SYMLINK_NOFOLLOW, STATX_INO, &sx) == 0 &&
           (sx.stx_attributes_mask & STATX_ATTR_MOUNT_ROOT) != 0 &&
           (sx.stx_attributes & STATX_ATTR_MOUNT_ROOT) != 0;
}

// Copies in onto the regular file `name` of holder (examined as `to`) in
// place, after narrowing its attributes as a replacement's: it keeps its
// owner, gets the source's group or no group bits, and no ACL.
int copyInPlace(int in, const struct stat &from, int holder, const std::string &name,
                const struct stat &to, mode_t bits)
{
    Fd out(openat(holder, name.c_str(), O_WRONLY | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
    struct stat opened;
    if (!out.valid() || fstat(out.get(), &opened) != 0)
        return -1;
    if (!S_ISREG(opened.st_mode) || objectIdOf(opened) != objectIdOf(to))
        return refuse(EINVAL);
    const int flags = fcntl(out.get(), F_GETFL);
    if (flags < 0 || fcntl(out.get(), F_SETFL, flags & ~O_NONBLOCK) != 0)
        return -1;
    if (!settleAttributes(out.get(), from.st_gid, to.st_mode & bits, false) ||
        !copyContent(in, out.get(), CopyInto::InPlace))
        return -1;
    return closeWritten(out) ? 0 : -1;
}

// Writes the copy to a new file in holder with the permission bits `mode`
// and puts it in the place of name: replacing what is there, or, with
// replacing unset, as a new name (and over whatever took it meanwhile).
int copyToNewFile(int in, const struct stat &from, int holder, const std::string &name,
                  mode_t mode, bool replacing)
{
    NewFile file;
    if (!file.create(holder) || !copyContent(in, file.fd(), CopyInto::NewFile) ||
        !file.settle(from.st_gid, mode))
        return -1;
    if (!replacing && file.placeAsNew(name.c_str()))
        return 0;
    if (!replacing && errno != EEXIST)
        return -1;
    return file.placeOver(name.c_str()) ? 0 : -1;
}

} // namespace

namespace fileutil {

int copyFileAt(int sourceDir, const char *source, int destinationDir, const char *destination,
               mode_t mask)
{
    Fd in;
    struct stat from;
    if (!openSource(sourceDir, source, in, from))
        return -1;
    Fd holder;
    std::string name;
    if (!openHolder(destinationDir, destination, holder, name))
        return -1;
    const mode_t bits = copyableBits(in.get(), from);
    struct stat to;
    if (fstatat(holder.get(), name.c_str(), &to, AT_SYMLINK_NOFOLLOW) != 0) {
        if (errno != ENOENT)
            return -1;
        return copyToNewFile(in.get(), from, holder.get(), name, bits & 0666 & ~mask, false);
    }
    if (objectIdOf(to) == objectIdOf(from))
        return refuse(EINVAL);
    if (S_ISLNK(to.st_mode))
        return refuse(ELOOP);
    if (S_ISDIR(to.st_mode))
        return refuse(EISDIR);
    // A device, a FIFO, a socket: nothing but a regular file is written.
    if (!S_ISREG(to.st_mode))
        return refuse(EINVAL);
    // The replacement keeps the destination's bits as far as the source
    // has them: what the source kept from others stays kept.
    if (isMountedFile(holder.get(), name))
        return copyInPlace(in.get(), from, holder.get(), name, to, bits);
    return copyToNewFile(in.get(), from, holder.get(), name, to.st_mode & bits, true);
}

int copyNewFileAt(int sourceDir, const char *source, int destinationDir, const char *name,
                  mode_t mask)
{
    Fd in;
    struct stat from;
    if (!openSource(sourceDir, source, in, from))
        return -1;
    NewFile file;
    if (!file.create(destinationDir) || !copyContent(in.get(), file.fd(), CopyInto::NewFile) ||
        !file.settle(from.st_gid, copyableBits(in.get(), from) & 0666 & ~mask) ||
        !file.placeAsNew(name))
        return -1;
    return 0;
}

} // namespace fileutil

extern "C" int copy_file(const char *source, const char *destination)
{
    if (source == nullptr || destination == nullptr)
        return refuse(EINVAL);
    if (containsDotDot(source) || containsDotDot(destination))
        return refuse(EINVAL);
    if (path_is_link(source) == 1 || path_is_link(destination) == 1)
        return refuse(ELOOP);
    try {
        return fileutil::copyFileAt(AT_FDCWD, source, AT_FDCWD, destination, fileCreationMask());
    } catch (const std::bad_alloc &) {
        errno = ENOMEM;
        return -1;
    }
}
