/*
 * Stands in for realpath and fdopen, notes each call and passes it on to the next definition. A
 * test resets the record, runs the code under watch and then reads the record. The counter is
 * atomic and the list has a mutex, so calls may come from several threads.
 */
#include "call_watch.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <dlfcn.h>
#include <fcntl.h>
#include <mutex>

namespace fileutil_test {

namespace {

std::atomic<unsigned> realpathCount{0};
std::mutex descriptorsMutex;
std::vector<StreamDescriptor> descriptors;

template <typename Function>
Function next(const char *name)
{
    // RTLD_NEXT starts the search behind this object; a plain lookup could find the wrapper again
    // and recurse without end.
    return reinterpret_cast<Function>(dlsym(RTLD_NEXT, name));
}

} // namespace

void resetCallWatch()
{
    realpathCount = 0;
    std::lock_guard<std::mutex> lock(descriptorsMutex);
    descriptors.clear();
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

} // namespace fileutil_test

extern "C" char *realpath(const char *path, char *resolved)
{
    using Realpath = char *(*)(const char *, char *);
    static const Realpath real = fileutil_test::next<Realpath>("realpath");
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
        fileutil_test::descriptors.push_back(
            {descriptorFlags >= 0 && (descriptorFlags & FD_CLOEXEC) != 0,
             statusFlags >= 0 && (statusFlags & O_NONBLOCK) != 0});
    }
    return real(fd, mode);
}
