// Printing a failure as the file utilities document it: the message, ": "
// and the description of the current error, as perror() writes them, and
// leaving errno as the failing call set it. The line goes to standard
// error in one writev() of its parts, with no buffer at all: perror() on an
// unbuffered stream puts kilobytes of its own on the stack, more than a
// small thread stack holds, and may itself change errno.
#ifndef QUELT_FILEUTIL_FAILURE_REPORT_H
#define QUELT_FILEUTIL_FAILURE_REPORT_H

namespace fileutil {

void reportFailure(const char *message) noexcept;

} // namespace fileutil

#endif
