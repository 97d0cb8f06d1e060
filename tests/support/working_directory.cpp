#include "working_directory.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <stdexcept>
#include <unistd.h>

namespace quelt_test {

WorkingDirectory::WorkingDirectory(const std::string &path)
{
    saved_ = open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (saved_ >= 0 && chdir(path.c_str()) == 0)
        return;
    const std::string reason = std::strerror(errno);
    // No destructor runs for a guard that was never made.
    if (saved_ >= 0)
        close(saved_);
    throw std::runtime_error("chdir " + path + ": " + reason);
}

WorkingDirectory::~WorkingDirectory()
{
    // Going back to a directory that was there a moment ago fails only on
    // a broken system; a destructor cannot throw, so it is told.
    if (fchdir(saved_) != 0)
        std::perror("fchdir");
    close(saved_);
}

} // namespace quelt_test
