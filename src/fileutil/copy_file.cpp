// copy_file: copies the bytes of one regular file. A copy that lost data (a
// read error, a short or failed write, a failed close of the destination)
// is reported as a failure, and then nothing of it is left.
//
// Both files are examined and opened without following a link and judged
// by what was opened, not by their paths. The source is read from its
// descriptor up to the size it had when opened, its holes kept; the copy is
// written to a new file and renamed over the destination only when it is
// complete, so the destination's old bytes are never lost to a failed or
// self-overlapping copy (an overlay's merged view and its upper layer, say,
// name one file's bytes under two identities).
#include "fileutil/copy_file.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <new>
#include <string>
#include <sys/random.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include "base/c_resources.h"
#include "fileutil/object_identity.h"
#include "fileutil/path_refusal.h"
#include "quelt_core.h"

namespace {

using quelt::Fd;
using quelt::MallocPtr;

constexpr size_t kBlockSize = 128 * 1024;

// O_NONBLOCK: opening a device must not wait for a peer; it is cleared
// once the descriptor has been judged.
constexpr int kOpenFlags = O_RDWR | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY | O_NONBLOCK;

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

bool clearNonBlocking(int fd)
{
    const int flags = fcntl(fd, F_GETFL);
    return flags >= 0 && fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) == 0;
}

// The tags of a POSIX access ACL's entries, as its extended attribute
// stores them (little-endian): a four-byte version, then entries of a
// two-byte tag, a two-byte permission and a four-byte id.
constexpr uint16_t kAclGroupObject = 0x04;
constexpr uint16_t kAclMask = 0x10;
constexpr size_t kAclHeaderSize = 4;
constexpr size_t kAclEntrySize = 8;

uint16_t littleEndian16(const unsigned char *bytes)
{
    return static_cast<uint16_t>(bytes[0] | (bytes[1] << 8));
}

// The permission bits a copy may have: the source's, except that where
// the source has an access ACL with a mask, its group bits are the mask,
// and the owning group's own entry, as far as the mask lets it through, is
// what the copy's group gets.
mode_t copyableBits(int fd, const struct stat &st)
{
    mode_t bits = st.st_mode & 0777;
    const ssize_t size = fgetxattr(fd, "system.posix_acl_access", nullptr, 0);
    if (size <= static_cast<ssize_t>(kAclHeaderSize))
        return bits;
    MallocPtr<unsigned char> acl(static_cast<unsigned char *>(std::malloc(size_t(size))));
    if (!acl)
        return bits & 0707; // cannot be read: no group bit
    const ssize_t got = fgetxattr(fd, "system.posix_acl_access", acl.get(), size_t(size));
    if (got < static_cast<ssize_t>(kAclHeaderSize))
        return bits & 0707;
    int groupObject = -1;
    int mask = -1;
    for (size_t at = kAclHeaderSize; at + kAclEntrySize <= size_t(got); at += kAclEntrySize) {
        const uint16_t tag = littleEndian16(acl.get() + at);
        const int permissions = littleEndian16(acl.get() + at + 2) & 07;
        if (tag == kAclGroupObject)
            groupObject = permissions;
        else if (tag == kAclMask)
            mask = permissions;
    }
    if (mask < 0)
        return bits; // a minimal ACL: the mode says it all
    const int group = groupObject < 0 ? 0 : groupObject & mask;
    return (bits & 0707) | static_cast<mode_t>(group << 3);
}

// Opens source as the file to copy: a regular file, examined before it is
// opened so that no device is ever opened, and the same object once open.
bool openSource(int dirFd, const char *name, Fd &fd, struct stat &st)
{
    struct stat examined;
    if (fstatat(dirFd, name, &examined, AT_SYMLINK_NOFOLLOW) != 0)
        return false;
    // A FIFO, a device or a pty may never end, nor a socket.
    if (S_ISLNK(examined.st_mode))
        return failWith(ELOOP);
    if (S_ISDIR(examined.st_mode))
        return failWith(EISDIR);
    if (!S_ISREG(examined.st_mode))
        return failWith(EINVAL);
    fd = Fd(openat(dirFd, name, kOpenFlags));
    if (!fd.valid() || fstat(fd.get(), &st) != 0)
        return false;
    if (!S_ISREG(st.st_mode) || fileutil::objectIdOf(st) != fileutil::objectIdOf(examined))
        return failWith(EINVAL);
    return clearNonBlocking(fd.get());
}

bool writeAll(int fd, const char *bytes, size_t length, off_t offset, bool positioned)
{
    while (length > 0) {
        const ssize_t put = positioned ? pwrite(fd, bytes, length, offset)
                                       : write(fd, bytes, length);
        if (put < 0 && errno == EINTR)
            continue;
        if (put <= 0) {
            if (put == 0)
                errno = EIO;
            return false;
        }
        bytes += put;
        length -= size_t(put);
        offset += put;
    }
    return true;
}

// Copies the bytes [begin, end) of in to the same place of out (or, not
// positioned, to out's end). Sets end to where the source ended, should it
// have shrunk meanwhile.
bool copyRange(int in, int out, off_t begin, off_t &end, bool positioned, char *buffer)
{
    for (off_t at = begin; at < end;) {
        const size_t wanted = size_t(end - at) < kBlockSize ? size_t(end - at) : kBlockSize;
        const ssize_t got = pread(in, buffer, wanted, at);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            return false;
        if (got == 0) {
            end = at;
            return true;
        }
        if (!writeAll(out, buffer, size_t(got), at, positioned))
            return false;
        at += got;
    }
    return true;
}

// Copies the first `size` bytes of in to out. Into a regular file (sparse)
// only the source's data is written and its holes stay holes; anything
// else gets every byte in order.
bool copyBytes(int in, int out, off_t size, bool sparse)
{
    MallocPtr<char> buffer(static_cast<char *>(std::malloc(kBlockSize)));
    if (!buffer)
        return false;
    if (!sparse)
        return copyRange(in, out, 0, size, false, buffer.get());
    off_t end = size;
    for (off_t at = 0; at < end;) {
        off_t data = lseek(in, at, SEEK_DATA);
        if (data < 0 && errno == ENXIO)
            break; // a hole up to the end
        if (data < 0)
            data = at; // no holes known here: all data
        if (data >= end)
            break;
        off_t hole = lseek(in, data, SEEK_HOLE);
        if (hole < 0 || hole > end)
            hole = end;
        const off_t asked = hole;
        if (!copyRange(in, out, data, hole, true, buffer.get()))
            return false;
        if (hole < asked) { // the source shrank
            end = hole;
            break;
        }
        at = hole;
    }
    return ftruncate(out, end) == 0;
}

bool closeWritten(Fd &fd)
{
    return close(fd.release()) == 0;
}

// Removes the file `name` of dirFd made for a copy that failed, with errno
// kept as the failure set it.
void discard(int dirFd, const char *name)
{
    const int saved = errno;
    unlinkat(dirFd, name, 0);
    errno = saved;
}

// A name for the new file beside the destination, unlikely to be taken.
std::string newFileName(unsigned attempt)
{
    uint64_t random = 0;
    if (getrandom(&random, sizeof random, GRND_NONBLOCK) != sizeof random)
        random = (uint64_t(getpid()) << 32) ^ uint64_t(attempt) ^ uint64_t(time(nullptr));
    char name[40];
    std::snprintf(name, sizeof name, ".quelt-copy-%016llx", static_cast<unsigned long long>(random));
    return name;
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

// Writes the copy to a new file in holder and renames it over name. The
// new file gets `bits` through the file-creation mask, or exactly `bits`
// when exact is set (a destination being replaced).
int copyByRename(int in, const struct stat &from, int holder, const std::string &name,
                 mode_t bits, bool exact)
{
    Fd out;
    std::string temporary;
    for (unsigned attempt = 0; attempt < 100 && !out.valid(); ++attempt) {
        temporary = newFileName(attempt);
        out = Fd(openat(holder, temporary.c_str(),
                        O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                        exact ? 0600 : bits));
        if (!out.valid() && errno != EEXIST)
            return -1;
    }
    if (!out.valid())
        return -1;
    const bool copied = (!exact || fchmod(out.get(), bits) == 0) &&
                        copyBytes(in, out.get(), from.st_size, true);
    const bool closed = closeWritten(out);
    if (!copied || !closed ||
        renameat(holder, temporary.c_str(), holder, name.c_str()) != 0) {
        discard(holder, temporary.c_str());
        return -1;
    }
    return 0;
}

} // namespace

namespace fileutil {

int copyFileAt(int sourceDir, const char *source, int destinationDir, const char *destination)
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
        return copyByRename(in.get(), from, holder.get(), name, bits & 0666, false);
    }
    if (objectIdOf(to) == objectIdOf(from))
        return refuse(EINVAL);
    if (S_ISLNK(to.st_mode))
        return refuse(ELOOP);
    if (S_ISDIR(to.st_mode))
        return refuse(EISDIR);
    // The replacement keeps the destination's bits as far as the source
    // has them: what the source kept from others stays kept.
    if (S_ISREG(to.st_mode))
        return copyByRename(in.get(), from, holder.get(), name, to.st_mode & bits, true);
    if (!S_ISCHR(to.st_mode))
        return refuse(EINVAL); // a FIFO, a block device, a socket
    // A character device (/dev/null, a terminal) is written to in place.
    Fd out(openat(holder.get(), name.c_str(), kOpenFlags));
    struct stat opened;
    if (!out.valid() || fstat(out.get(), &opened) != 0)
        return -1;
    if (!S_ISCHR(opened.st_mode) || objectIdOf(opened) != objectIdOf(to))
        return refuse(EINVAL);
    if (!clearNonBlocking(out.get()))
        return -1;
    const bool copied = copyBytes(in.get(), out.get(), from.st_size, false);
    const bool closed = closeWritten(out);
    return copied && closed ? 0 : -1;
}

int copyNewFileAt(int sourceDir, const char *source, int destinationDir, const char *name)
{
    Fd in;
    struct stat from;
    if (!openSource(sourceDir, source, in, from))
        return -1;
    Fd out(openat(destinationDir, name, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                  copyableBits(in.get(), from) & 0666));
    if (!out.valid())
        return -1;
    const bool copied = copyBytes(in.get(), out.get(), from.st_size, true);
    const bool closed = closeWritten(out);
    if (!copied || !closed) {
        discard(destinationDir, name);
        return -1;
    }
    return 0;
}

} // namespace fileutil

extern "C" int copy_file(const char *source, const char *destination)
{
    if (fileutil::isRefusedPath(source) || fileutil::isRefusedPath(destination))
        return -1;
    try {
        return fileutil::copyFileAt(AT_FDCWD, source, AT_FDCWD, destination);
    } catch (const std::bad_alloc &) {
        errno = ENOMEM;
        return -1;
    }
}
