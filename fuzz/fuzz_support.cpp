#include "fuzz_support.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>

namespace {

std::size_t g_records = 0;

// Shows a text with its odd bytes escaped, so that the report can be read.
std::string visible(const std::string &text)
{
    std::string out;
    for (unsigned char c : text) {
        if (c >= 0x20 && c < 0x7f && c != '\\') {
            out += static_cast<char>(c);
        } else {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\x%02x", c);
            out += escaped;
        }
    }
    return out;
}

} // namespace

// The library leaves quelt_log_v2 to the host. This one formats every record
// as a real sink would, so that a format that does not fit its arguments
// shows up under the sanitizers, and counts it.
extern "C" __attribute__((visibility("default"))) void
quelt_log_v2(int, int, const void *, const void *, const char *, int, const char *format, ...)
{
    char text[512];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    ++g_records;
}

namespace quelt_fuzz {

void resetLog()
{
    g_records = 0;
}

std::size_t logRecordCount()
{
    return g_records;
}

void require(bool ok, const char *what)
{
    if (ok)
        return;
    std::fprintf(stderr, "fuzz check failed: %s\n", what);
    std::abort();
}

void requireEqual(const std::string &actual, const std::string &expected, const char *what)
{
    if (actual == expected)
        return;
    std::fprintf(stderr, "fuzz check failed: %s\n  actual:   \"%s\"\n  expected: \"%s\"\n", what,
                 visible(actual).c_str(), visible(expected).c_str());
    std::abort();
}

std::vector<std::string> inputLines(const std::uint8_t *data, std::size_t size)
{
    std::vector<std::string> lines(1);
    for (std::size_t i = 0; i < size; ++i) {
        if (data[i] == '\n')
            lines.emplace_back();
        else
            lines.back() += static_cast<char>(data[i]);
    }
    return lines;
}

} // namespace quelt_fuzz
