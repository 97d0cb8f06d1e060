/*
 * Defines pread, pwrite, realpath and fdopen in the program itself, so that calls bound to them
 * are recorded before being passed on to the next definition. The records are an atomic counter
 * and mutex-guarded lists, which a test clears, fills by running the code under test, and then
 * reads as copies.
 */
#include "call_watch.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <dlfcn.h>
#include <fcntl.h>
#include <mutex>
#include <unistd.h>

namespace fileutil_test {

namespace {

std::atomic<unsigned> realpathCount{0};
std::mutex descriptorsMutex;
std::vector<StreamDescriptor> descriptors;
// Runs parallel to positioned: entry i here is the number of the descriptor described there, so
// both are pushed and cleared together under the mutex.
std::vector<int> positionedFds;
std::vector<StreamDescriptor> positioned;

StreamDescriptor describe(int fd)
{
    const int descriptorFlags = fcntl(fd, F_GETFD);
    const int statusFlags = fcntl(fd, F_GETFL);
    // A failed fcntl() gives -1, which has every bit set; without the sign tests a bad descriptor
    // would show both flags as true.
    return {descriptorFlags >= 0 && (descriptorFlags & FD_CLOEXEC) != 0,
            statusFlags >= 0 && (statusFlags & O_NONBLOCK) != 0};
}

void notePositioned(int fd)
{
    std::lock_guard<std::mutex> lock(descriptorsMutex);
    // Two preads and a pwrite on descriptor 5 leave one entry, holding the flags from the first.
    for (int seen : positionedFds)
        if (seen == fd)
            return;
    positionedFds.push_back(fd);
    positioned.push_back(describe(fd));
}

template <typename Function>
Function next(const char *name)
{
    // RTLD_NEXT skips this program's own definition; finding that one would make the wrapper call
    // itself forever.
    return reinterpret_cast<Function>(dlsym(RTLD_NEXT, name));
}

} // namespace

void resetCallWatch()
{
    realpathCount = 0;
    std::lock_guard<std::mutex> lock(descriptorsMutex);
    descriptors.clear();
    positionedFds.clear();
    positioned.clear();
}

unsigned realpathCalls()
{
    return realpathCount;
}

std::vector<StreamDescriptor> streamDescriptors()
{
    std::lock_guard<std::mutex> lock(descriptorsMutex);
    return descriptors;
}

std::vector<StreamDescriptor> positionedDescriptors()
{
    std::lock_guard<std::mutex> lock(descriptorsMutex);
    return positioned;
}

} // namespace fileutil_test

extern "C" ssize_t pread(int fd, void *buffer, size_t count, off_t offset)
{
    using Pread = ssize_t (*)(int, void *, size_t, off_t);
    static const Pread real = fileutil_test::next<Pread>("pread");
    fileutil_test::notePositioned(fd);
    return real(fd, buffer, count, offset);
}

extern "C" ssize_t pwrite(int fd, const void *buffer, size_t count, off_t offset)
{
    using Pwrite = ssize_t (*)(int, const void *, size_t, off_t);
    static const Pwrite real = fileutil_test::next<Pwrite>("pwrite");
    fileutil_test::notePositioned(fd);
    return real(fd, buffer, count, offset);
}

extern "C" char *realpath(const char *path, char *resolved)
{
    using Realpath = char *(*)(const char *, char *);
    static const Realpath real = fileutil_test::next<Realpath>("realpath");
    // Counted before the call, so resolutions that fail count too.
    ++fileutil_test::realpathCount;
    return real(path, resolved);
}

extern "C" FILE *fdopen(int fd, const char *mode)
{
    using Fdopen = FILE *(*)(int, const char *);
    static const Fdopen real = fileutil_test::next<Fdopen>("fdopen");
    const int descriptorFlags = fcntl(fd, F_GETFD);
    const int statusFlags = fcntl(fd, F_GETFL);
    {
        std::lock_guard<std::mutex> lock(fileutil_test::descriptorsMutex);
        // No duplicate check here: the same descriptor passed twice gives two entries.
        fileutil_test::descriptors.push_back(
            {descriptorFlags >= 0 && (descriptorFlags & FD_CLOEXEC) != 0,
             statusFlags >= 0 && (statusFlags & O_NONBLOCK) != 0});
    }
    return real(fd, mode);
}
