// Whether a path names a block device, with the reason when it does not.
#include <sys/stat.h>

#include <cerrno>
#include <cstring>

#include "mounts/mount_table.h"
#include "mounts/path_text.h"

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

} // namespace

bool isBlockDevice(const std::string &path, std::string &error)
{
    error.clear();
    const std::string target = trimTrailingSlash(path);
    struct stat status {};
    // stat follows symbolic links: a link to a device node is the device.
    if (stat(target.c_str(), &status) != 0) {
        error = statErrorText(errno);
        return false;
    }
    if ((status.st_mode & S_IFMT) == S_IFBLK)
        return true;
    error = "Not a block device";
    return false;
}
