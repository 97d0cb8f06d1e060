#include "fileutil/new_object.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

namespace fileutil {

namespace {

// Read and write: an unnamed file that cannot be linked is read back.
constexpr int kWriteFlags = O_RDWR | O_CLOEXEC | O_NOFOLLOW;

// Removes an ACL; having none, or a file system without ACLs, is fine.
bool removeAcl(int fd, const char *name)
{
    return fremovexattr(fd, name) == 0 || errno == ENODATA || errno == EOPNOTSUPP;
}

// A name for a temporary beside the destination, unlikely to be taken.
std::string temporaryName(unsigned attempt)
{
    uint64_t random = 0;
    if (getrandom(&random, sizeof random, GRND_NONBLOCK) != sizeof random)
        random = (uint64_t(getpid()) << 32) ^ uint64_t(attempt) ^ uint64_t(time(nullptr));
    char name[40];
    std::snprintf(name, sizeof name, ".quelt-copy-%016llx", static_cast<unsigned long long>(random));
    return name;
}

// Runs make(name) with fresh temporary names while they are taken.
template <typename Make>
bool withFreeName(std::string &name, Make &&make)
{
    for (unsigned attempt = 0; attempt < 100; ++attempt) {
        name = temporaryName(attempt);
        if (make(name.c_str()))
            return true;
        if (errno != EEXIST)
            return false;
    }
    return false;
}

} // namespace

bool settleAttributes(int fd, gid_t gid, mode_t mode, bool directory)
{
    struct stat st;
    if (fstat(fd, &st) != 0)
        return false;
    if (st.st_gid != gid && fchown(fd, static_cast<uid_t>(-1), gid) != 0)
        mode &= ~static_cast<mode_t>(070); // the group is another's
    if (!removeAcl(fd, "system.posix_acl_access") ||
        (directory && !removeAcl(fd, "system.posix_acl_default")))
        return false;
    return fchmod(fd, mode) == 0;
}

NewFile::~NewFile()
{
    if (!temporary_.empty()) {
        const int saved = errno;
        unlinkat(dirFd_, temporary_.c_str(), 0);
        errno = saved;
    }
}

bool NewFile::create(int dirFd)
{
    dirFd_ = dirFd;
    fd_ = quelt::Fd(openat(dirFd, ".", O_TMPFILE | kWriteFlags, 0600));
    if (fd_.valid())
        return true;
    // No unnamed files here (EOPNOTSUPP; EISDIR from kernels that do not
    // know the flag): a named temporary.
    if (errno != EOPNOTSUPP && errno != EISDIR)
        return false;
    const bool made = withFreeName(temporary_, [&](const char *name) {
        fd_ = quelt::Fd(openat(dirFd, name, O_CREAT | O_EXCL | kWriteFlags, 0600));
        return fd_.valid();
    });
    if (!made)
        temporary_.clear();
    return made;
}

bool NewFile::settle(gid_t gid, mode_t mode)
{
    gid_ = gid;
    mode_ = mode;
    return settleAttributes(fd_.get(), gid, mode, false);
}

bool NewFile::linkUnnamed(const char *name)
{
    // Without the capability the kernel asks for AT_EMPTY_PATH, the file
    // is linked through its /proc entry.
    if (linkat(fd_.get(), "", dirFd_, name, AT_EMPTY_PATH) == 0)
        return true;
    if (errno != ENOENT && errno != EPERM)
        return false;
    char path[40];
    std::snprintf(path, sizeof path, "/proc/self/fd/%d", fd_.get());
    return linkat(AT_FDCWD, path, dirFd_, name, AT_SYMLINK_FOLLOW) == 0;
}

// Where an unnamed file cannot be linked (no /proc and no capability), its
// bytes go to a named temporary instead.
bool NewFile::becomeNamed()
{
    quelt::Fd named;
    if (!withFreeName(temporary_, [&](const char *name) {
            named = quelt::Fd(openat(dirFd_, name, O_CREAT | O_EXCL | kWriteFlags, 0600));
            return named.valid();
        })) {
        temporary_.clear();
        return false;
    }
    off_t in = 0;
    struct stat st;
    if (fstat(fd_.get(), &st) != 0)
        return false;
    for (off_t left = st.st_size; left > 0;) {
        const ssize_t moved = copy_file_range(fd_.get(), &in, named.get(), nullptr, size_t(left), 0);
        if (moved <= 0) {
            if (moved == 0)
                errno = EIO;
            return false;
        }
        left -= moved;
    }
    fd_ = std::move(named);
    return settle(gid_, mode_);
}

bool NewFile::placeAsNew(const char *name)
{
    if (temporary_.empty()) {
        if (linkUnnamed(name))
            return true;
        if (errno != ENOENT || !becomeNamed())
            return false;
    }
    // renameat2() without replacing, or a link where it is not known.
    if (renameat2(dirFd_, temporary_.c_str(), dirFd_, name, RENAME_NOREPLACE) != 0) {
        if (errno != EINVAL || linkat(dirFd_, temporary_.c_str(), dirFd_, name, 0) != 0)
            return false;
        unlinkat(dirFd_, temporary_.c_str(), 0);
    }
    temporary_.clear();
    return true;
}

bool NewFile::placeOver(const char *name)
{
    if (temporary_.empty()) {
        std::string linked;
        if (!withFreeName(linked, [&](const char *free) { return linkUnnamed(free); })) {
            if (errno != ENOENT || !becomeNamed())
                return false;
        } else {
            temporary_ = linked;
        }
    }
    if (renameat(dirFd_, temporary_.c_str(), dirFd_, name) != 0)
        return false; // the destructor removes the temporary
    temporary_.clear();
    return true;
}

} // namespace fileutil
