// Printing a failure as the file utilities document it, with perror(), and
// leaving errno as the failing call set it: perror() itself may change it,
// as when standard error cannot be duplicated into a stream.
#ifndef QUELT_FILEUTIL_FAILURE_REPORT_H
#define QUELT_FILEUTIL_FAILURE_REPORT_H

#include <cerrno>
#include <cstdio>

namespace fileutil {

inline void reportFailure(const char *message)
{
    const int saved = errno;
    std::perror(message);
    errno = saved;
}

} // namespace fileutil

#endif
