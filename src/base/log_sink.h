// The one way this library writes a log record.
//
// Records go to quelt_log_v2, which the framework's logging library exports
// and the host process already carries; the library never names that
// library as needed, so the symbol is bound when the library is loaded.
#ifndef QUELT_BASE_LOG_SINK_H
#define QUELT_BASE_LOG_SINK_H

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

// The format reaches quelt_log_v2 as the variable it now is; QUELT_LOG has
// had the compiler check the literal against its arguments already, so the
// warnings about a format that is no literal say nothing here.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-security"
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
template <typename... Args>
inline void logRecord(int level, const char *function, int line,
                      const char *format, Args... args)
{
    quelt_log_v2(level, kLogModule, nullptr, nullptr, function, line, format, args...);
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
