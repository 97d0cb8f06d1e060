// The log function that libquelt_core calls, defined by the program itself:
// it needs no logging library at run time. Only the program links this
// file; tests of its parts bring their own.
#include <cerrno>
#include <cstdarg>
#include <cstdio>

#include "library_log.h"
#include "quelt_core.h"

extern "C" void quelt_log_v2(int level, int module, const void *reserved1, const void *reserved2,
                             const char *function, int line, const char *format, ...)
{
    (void)reserved1;
    (void)reserved2;
    const int error = errno;  // what the library's last call left, before anything here
    char message[8192];
    va_list arguments;
    va_start(arguments, format);
    const int length = std::vsnprintf(message, sizeof message, format != nullptr ? format : "",
                                      arguments);
    va_end(arguments);
    if (length < 0)
        message[0] = '\0';
    try {
        quelt_tool::takeLogRecord(level, module, function != nullptr ? function : "?", line,
                                  message, error);
    } catch (...) {
        // The library's callers must never see an exception from its log.
    }
    errno = error;  // nor a changed errno
}
