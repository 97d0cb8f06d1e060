// copy_file: copies the bytes of one file through buffered streams. A copy
// that lost data (a read error, a short or failed write, a failed close of
// the destination) is reported as a failure.
//
// Both files are opened first and judged by what was opened, not by their
// paths: a link planted after the checks is not followed, and the
// destination is emptied only once it is known not to be the source.
#include "fileutil/copy_file.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "base/c_resources.h"
#include "fileutil/object_identity.h"
#include "fileutil/path_refusal.h"
#include "quelt_core.h"

namespace {

using quelt::Fd;
using quelt::FileStream;

constexpr size_t kBlockSize = 1024;

// O_NONBLOCK: opening a FIFO or a device must not wait for a peer; it is
// cleared once the descriptor has been judged.
constexpr int kOpenFlags = O_RDWR | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY | O_NONBLOCK;

bool clearNonBlocking(int fd)
{
    const int flags = fcntl(fd, F_GETFL);
    return flags >= 0 && fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) == 0;
}

// Moves every byte; false when reading or writing failed.
bool transfer(FILE *source, FILE *destination)
{
    char block[kBlockSize];
    for (;;) {
        const size_t got = std::fread(block, 1, sizeof block, source);
        if (got == 0)
            break;
        if (std::fwrite(block, 1, got, destination) != got)
            return false;
    }
    return !std::ferror(source);
}

// Closes a stream that was written, reporting what its last flush found.
// errno is kept as it was when the close succeeds.
bool closeWritten(FileStream &stream)
{
    const int saved = errno;
    const bool closed = std::fclose(stream.release()) == 0;
    if (closed)
        errno = saved;
    return closed;
}

// A buffered stream over fd, which it owns from then on.
FILE *streamOver(Fd &fd, const char *mode)
{
    FILE *stream = fdopen(fd.get(), mode);
    if (stream != nullptr)
        fd.release();
    return stream;
}

int refuse(int error)
{
    errno = error;
    return -1;
}

} // namespace

namespace fileutil {

int copyFileAt(int sourceDir, const char *source, int destinationDir, const char *destination)
{
    Fd in(openat(sourceDir, source, kOpenFlags));
    struct stat from;
    if (!in.valid() || fstat(in.get(), &from) != 0)
        return -1;
    // A FIFO never ends while this process holds it open for writing.
    if (S_ISFIFO(from.st_mode))
        return refuse(EINVAL);
    if (!clearNonBlocking(in.get()))
        return -1;
    // Not emptied yet: it may be the source under another name.
    Fd out(openat(destinationDir, destination, kOpenFlags | O_CREAT, from.st_mode & 0666));
    struct stat to;
    if (!out.valid() || fstat(out.get(), &to) != 0)
        return -1;
    if (objectIdOf(to) == objectIdOf(from) || S_ISFIFO(to.st_mode))
        return refuse(EINVAL);
    if (!clearNonBlocking(out.get()) || (S_ISREG(to.st_mode) && ftruncate(out.get(), 0) != 0))
        return -1;
    FileStream input(streamOver(in, "r"));
    if (!input)
        return -1;
    FileStream output(streamOver(out, "w"));
    if (!output)
        return -1;
    const bool copied = transfer(input.get(), output.get());
    // The destination is closed in any case; a failure there loses data too.
    const bool closed = closeWritten(output);
    return copied && closed ? 0 : -1;
}

} // namespace fileutil

extern "C" int copy_file(const char *source, const char *destination)
{
    if (fileutil::isRefusedPath(source) || fileutil::isRefusedPath(destination))
        return -1;
    return fileutil::copyFileAt(AT_FDCWD, source, AT_FDCWD, destination);
}
