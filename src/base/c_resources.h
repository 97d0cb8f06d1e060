// Owners of C resources: memory from malloc(), descriptors, directory and
// file streams. Each releases its resource on every way out and leaves
// errno as it found it, so that a caller sees the error number of the call
// that failed, not that of a clean-up.
#ifndef QUELT_BASE_C_RESOURCES_H
#define QUELT_BASE_C_RESOURCES_H

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <memory>
#include <mntent.h>
#include <unistd.h>

namespace quelt {

// Calls Release on the pointer with errno kept as it was.
template <typename T, auto Release>
struct KeepingErrno {
    void operator()(T *p) const noexcept
    {
        const int saved = errno;
        Release(p);
        errno = saved;
    }
};

// Memory from malloc(), realpath(), getcwd(), strdup().
template <typename T>
using MallocPtr = std::unique_ptr<T, KeepingErrno<void, std::free>>;

using DirStream = std::unique_ptr<DIR, KeepingErrno<DIR, closedir>>;
using FileStream = std::unique_ptr<FILE, KeepingErrno<FILE, std::fclose>>;
using MountEntryStream = std::unique_ptr<FILE, KeepingErrno<FILE, endmntent>>;

// A file descriptor, closed unless handed on with release(). Moving one
// hands it on; assigning to one closes what it held.
class Fd {
public:
    explicit Fd(int fd = -1) noexcept : fd_(fd) {}
    ~Fd() { closeHeld(); }
    Fd(Fd &&other) noexcept : fd_(other.release()) {}
    Fd &operator=(Fd &&other) noexcept
    {
        if (this != &other) {
            closeHeld();
            fd_ = other.release();
        }
        return *this;
    }
    Fd(const Fd &) = delete;
    Fd &operator=(const Fd &) = delete;

    int get() const noexcept { return fd_; }
    bool valid() const noexcept { return fd_ >= 0; }
    int release() noexcept
    {
        const int fd = fd_;
        fd_ = -1;
        return fd;
    }

private:
    void closeHeld() noexcept
    {
        if (fd_ >= 0) {
            const int saved = errno;
            close(fd_);
            errno = saved;
        }
    }

    int fd_;
};

} // namespace quelt

#endif
