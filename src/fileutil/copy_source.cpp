#include "fileutil/copy_source.h"

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <fcntl.h>
#include <sys/xattr.h>
#include <unistd.h>
#include <vector>

#include "fileutil/object_identity.h"

namespace fileutil {

namespace {

using quelt::Fd;
using quelt::MallocPtr;

constexpr size_t kBlockSize = 128 * 1024;
constexpr int kAttempts = 3;

// Read-only: a source on a read-only file system, or a running program,
// is copied like any other. O_NONBLOCK: should a device be swapped in
// after the examination, opening it must not wait for a peer; it is
// cleared once the descriptor has been judged.
constexpr int kOpenFlags = O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY | O_NONBLOCK;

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

// How one pass over a source went.
enum class Pass {
    Copied,
    Changed, // the source shrank or its holes filled under the pass
    Failed,  // a read or write failed: errno says why
};

bool writeAll(int fd, const char *bytes, size_t length, off_t offset)
{
    while (length > 0) {
        const ssize_t put = pwrite(fd, bytes, length, offset);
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

// Copies the bytes [begin, end) of in to the same place of out.
Pass copyRange(int in, int out, off_t begin, off_t end, char *buffer)
{
    for (off_t at = begin; at < end;) {
        const size_t wanted = size_t(end - at) < kBlockSize ? size_t(end - at) : kBlockSize;
        const ssize_t got = pread(in, buffer, wanted, at);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            return Pass::Failed;
        if (got == 0)
            return Pass::Changed; // the source ended before its size
        if (!writeAll(out, buffer, size_t(got), at))
            return Pass::Failed;
        at += got;
    }
    return Pass::Copied;
}

struct Hole {
    off_t begin, end;
};

// Copies the first `size` bytes of in into the empty file out, only the
// source's data: the ranges left out, its holes, are noted.
Pass copyData(int in, int out, off_t size, char *buffer, std::vector<Hole> &holes)
{
    for (off_t at = 0; at < size;) {
        off_t data = lseek(in, at, SEEK_DATA);
        if (data < 0 && errno != ENXIO)
            data = at; // no holes known here: all data
        if (data < 0 || data >= size) {
            holes.push_back(Hole{at, size}); // a hole up to the end
            break;
        }
        if (data > at)
            holes.push_back(Hole{at, data});
        off_t hole = lseek(in, data, SEEK_HOLE);
        if (hole < 0 || hole > size)
            hole = size;
        const Pass pass = copyRange(in, out, data, hole, buffer);
        if (pass != Pass::Copied)
            return pass;
        at = hole;
    }
    return Pass::Copied;
}

// True when in still holds `size` bytes and no data where the copy found
// holes: what was copied is what the source holds.
bool sameShape(int in, off_t size, const std::vector<Hole> &holes)
{
    struct stat st;
    if (fstat(in, &st) != 0 || st.st_size < size)
        return false;
    for (const Hole &hole : holes) {
        const off_t data = lseek(in, hole.begin, SEEK_DATA);
        if (data < 0 ? errno != ENXIO : data < hole.end)
            return false;
    }
    return true;
}

Pass copySized(int in, int out, off_t size, CopyInto into, char *buffer)
{
    std::vector<Hole> holes;
    const Pass pass = into == CopyInto::InPlace ? copyRange(in, out, 0, size, buffer)
                                                : copyData(in, out, size, buffer, holes);
    if (pass != Pass::Copied)
        return pass;
    if (!sameShape(in, size, holes))
        return Pass::Changed;
    return ftruncate(out, size) == 0 ? Pass::Copied : Pass::Failed;
}

// A source whose size says nothing (0, as pseudo files show it): read in
// order to its end.
Pass copyUnsized(int in, int out, char *buffer)
{
    if (lseek(in, 0, SEEK_SET) != 0)
        return Pass::Failed;
    off_t total = 0;
    for (;;) {
        const ssize_t got = read(in, buffer, kBlockSize);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            return Pass::Failed;
        if (got == 0)
            break;
        if (total + got > kUnsizedFileBound) {
            errno = EFBIG;
            return Pass::Failed;
        }
        if (!writeAll(out, buffer, size_t(got), total))
            return Pass::Failed;
        total += got;
    }
    return ftruncate(out, total) == 0 ? Pass::Copied : Pass::Failed;
}

} // namespace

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
    if (!S_ISREG(st.st_mode) || objectIdOf(st) != objectIdOf(examined))
        return failWith(EINVAL);
    return clearNonBlocking(fd.get());
}

bool copyContent(int in, int out, CopyInto into)
{
    MallocPtr<char> buffer(static_cast<char *>(std::malloc(kBlockSize)));
    if (!buffer)
        return failWith(ENOMEM);
    for (int attempt = 0; attempt < kAttempts; ++attempt) {
        struct stat st;
        if (fstat(in, &st) != 0)
            return false;
        // What an earlier pass wrote into a new file goes.
        if (attempt > 0 && into == CopyInto::NewFile && ftruncate(out, 0) != 0)
            return false;
        const Pass pass = st.st_size == 0 ? copyUnsized(in, out, buffer.get())
                                          : copySized(in, out, st.st_size, into, buffer.get());
        if (pass == Pass::Copied)
            return true;
        if (pass == Pass::Failed)
            return false;
    }
    return failWith(EAGAIN);
}

} // namespace fileutil
