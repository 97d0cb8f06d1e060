#include "log_capture.h"

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <mutex>

namespace {

std::mutex &captureMutex()
{
    static std::mutex m;
    return m;
}

// The caller must hold captureMutex. Like the mutex, the list is made on first use, so a log call
// during static initialization finds both ready.
std::vector<quelt_test::LogRecord> &captured()
{
    static std::vector<quelt_test::LogRecord> records;
    return records;
}

std::string formatMessage(const char *format, va_list args)
{
    // vsnprintf uses up the argument list it is given, so the measuring pass gets a copy.
    va_list copy;
    va_copy(copy, args);
    const int n = std::vsnprintf(nullptr, 0, format, copy);
    va_end(copy);
    if (n <= 0)
        return {};
    // One byte more for the terminator, cut off again below: "ab" measures 2, is written into 3
    // and ends as 2.
    std::string text(static_cast<size_t>(n) + 1, '\0');
    std::vsnprintf(&text[0], text.size(), format, args);
    text.resize(static_cast<size_t>(n));
    return text;
}

} // namespace

extern "C" __attribute__((visibility("default"))) void
quelt_log_v2(int level, int module, const void *reserved1, const void *reserved2,
             const char *function, int line, const char *format, ...)
{
    va_list args;
    va_start(args, format);
    quelt_test::LogRecord record{level, module,
                                 reserved1 == nullptr && reserved2 == nullptr,
                                 function ? function : "", line,
                                 format ? formatMessage(format, args) : std::string()};
    va_end(args);
    std::lock_guard<std::mutex> lock(captureMutex());
    captured().push_back(std::move(record));
    // A host's log function may change errno (one that writes, say): this
    // one always does, so that a caller who reads errno after a refusal
    // sees whether the library set it after its record.
    errno = EDOM;
}

namespace quelt_test {

void clearLog()
{
    std::lock_guard<std::mutex> lock(captureMutex());
    // Storage and all: a test that counts allocations sees the records go.
    std::vector<LogRecord>().swap(captured());
}

std::vector<LogRecord> logRecords()
{
    std::lock_guard<std::mutex> lock(captureMutex());
    return captured();
}

std::string logTranscript()
{
    std::string text;
    for (const LogRecord &r : logRecords())
        text += std::to_string(r.level) + "|" + r.function + "|" + r.message + "\n";
    return text;
}

} // namespace quelt_test
