// Whether a path names a block device, with the reason when it does not.
#include "mounts/block_device.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>

#include "base/path_text.h"

namespace {

std::string statErrorText(int error)
{
    switch (error) {
    case ENOENT:
        return "The path does not exist.";
    case EACCES:
        return "Insufficient permissions (root privileges may be required).";
    case ENOTDIR:
        return "Some component in the path is not a directory";
    case ENAMETOOLONG:
        return "The path is too long (exceeding the system limit)";
    case ELOOP:
        return "The path contains too many symbolic links or circular links";
    default:
        // The colon is U+FF1A FULLWIDTH COLON, with no blank after it.
        return std::string("unknow error\xEF\xBC\x9A") + std::strerror(error);
    }
}

// 0 for a block device, -1 for anything else that exists, the error
// number when stat() fails.
int blockDeviceStatus(const char *path)
{
    struct stat status {};
    // stat follows symbolic links: a link to a device node is the device.
    if (stat(path, &status) != 0)
        return errno;
    return (status.st_mode & S_IFMT) == S_IFBLK ? 0 : -1;
}

} // namespace

bool isBlockDevice(const std::string &path, std::string &error)
{
    error.clear();
    const int status = blockDeviceStatus(trimTrailingSlash(path).c_str());
    if (status == 0)
        return true;
    error = status < 0 ? "Not a block device" : statErrorText(status);
    return false;
}
