/*
 * Gathers the message and the text for errno into four parts that one writev() sends to standard
 * error.
 */
#include "fileutil/failure_report.h"

#include <cerrno>
#include <cstring>
#include <sys/uio.h>
#include <unistd.h>

namespace fileutil {

void reportFailure(const char *message) noexcept
{
    // Taken first, since strerror() and writev() may both change errno; a write interrupted by a
    // signal is tried again.
    const int saved = errno;
    const char *description = std::strerror(saved);
    char separator[] = ": ";
    char newline[] = "\n";
    struct iovec parts[] = {
        {const_cast<char *>(message), std::strlen(message)},
        {separator, 2},
        {const_cast<char *>(description), std::strlen(description)},
        {newline, 1},
    };
    while (writev(STDERR_FILENO, parts, 4) < 0 && errno == EINTR) {
    }
    errno = saved;
}

} // namespace fileutil
