// The one way this library writes a log record.
//
// Records go to quelt_log_v2, which the framework's logging library exports
// and the host process already carries; the library never names that
// library as needed, so the symbol is bound when the library is loaded.
#ifndef QUELT_BASE_LOG_SINK_H
#define QUELT_BASE_LOG_SINK_H

#include "base/c_resources.h"

extern "C" void quelt_log_v2(int level, int module, const void *reserved1,
                             const void *reserved2, const char *function,
                             int line, const char *format, ...);

namespace quelt {

enum LogLevel : int {
    kLogDetail = 0,   // per-item detail
    kLogInfo = 1,     // normal course
    kLogWarning = 2,  // refused or degraded request
    kLogError = 3,    // errors
};

constexpr int kLogModule = 3;

// Never called: lets the compiler check a format against its arguments.
void checkLogFormat(const char *format, ...) __attribute__((format(printf, 1, 2)));

// A text argument of a record as the record shows it: the text itself, or,
// when it holds control bytes (below 0x20, and 0x7f), a copy with each of
// them written \xHH, so that no path can end a record and forge the next.
// Without memory for the copy, a fixed text stands in for it.
class LoggedText {
public:
    explicit LoggedText(const char *text) noexcept;
    LoggedText(const LoggedText &) = delete;
    LoggedText &operator=(const LoggedText &) = delete;

    const char *get() const noexcept { return shown_; }

private:
    MallocPtr<char> copy_;
    const char *shown_;
};

// Every other argument goes as it is.
template <typename T>
struct LoggedArgument {
    explicit LoggedArgument(T value) noexcept : value_(value) {}
    T get() const noexcept { return value_; }
    T value_;
};
template <>
struct LoggedArgument<const char *> : LoggedText {
    using LoggedText::LoggedText;
};
template <>
struct LoggedArgument<char *> : LoggedText {
    using LoggedText::LoggedText;
};

// The format reaches quelt_log_v2 as the variable it now is; QUELT_LOG has
// had the compiler check the literal against its arguments already, so the
// warnings about a format that is no literal say nothing here. The
// arguments' stand-ins live until quelt_log_v2 returns.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-security"
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
template <typename... Args>
inline void logRecord(int level, const char *function, int line,
                      const char *format, Args... args)
{
    quelt_log_v2(level, kLogModule, nullptr, nullptr, function, line, format,
                 LoggedArgument<Args>(args).get()...);
}
#pragma GCC diagnostic pop

} // namespace quelt

// QUELT_LOG(level, "functionName", "format", args...)
#define QUELT_LOG(level, function, ...)                                   \
    do {                                                                  \
        if (false)                                                        \
            ::quelt::checkLogFormat(__VA_ARGS__);                         \
        ::quelt::logRecord((level), (function), __LINE__, __VA_ARGS__);   \
    } while (0)

#endif
