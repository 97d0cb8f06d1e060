// copy_file: copies the bytes of one file through buffered streams. A copy
// that lost data (a read error, a short or failed write, a failed close of
// the destination) is reported as a failure.
#include <cerrno>
#include <cstdio>

#include "base/c_resources.h"
#include "fileutil/path_refusal.h"
#include "quelt_core.h"

namespace {

using fileutil::FileStream;

constexpr size_t kBlockSize = 1024;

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

} // namespace

extern "C" int copy_file(const char *source, const char *destination)
{
    if (fileutil::isRefusedPath(source) || fileutil::isRefusedPath(destination))
        return -1;
    // Read and write: a source the caller may not write is refused.
    FileStream in(std::fopen(source, "r+"));
    if (!in)
        return -1;
    FileStream out(std::fopen(destination, "w+"));
    if (!out)
        return -1;
    const bool copied = transfer(in.get(), out.get());
    // The destination is closed in any case; a failure there loses data too.
    const bool closed = closeWritten(out);
    return copied && closed ? 0 : -1;
}
