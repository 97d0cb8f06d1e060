/*
 * Prepares a text for a log record: one without control bytes is shown in place and must outlive
 * the LoggedText, any other is escaped into a copy the object owns.
 */
#include "base/log_sink.h"

#include <cstdlib>
#include <cstring>

namespace quelt {

namespace {

bool isControl(unsigned char byte)
{
    return byte < 0x20 || byte == 0x7f;
}

} // namespace

LoggedText::LoggedText(const char *text) noexcept : shown_(text)
{
    if (text == nullptr)
        return;
    size_t controls = 0;
    size_t length = 0;
    for (; text[length] != '\0'; ++length)
        controls += isControl(static_cast<unsigned char>(text[length])) ? 1 : 0;
    // For a, newline, b the length is 3 with 1 control byte: 7 bytes hold a\x0ab and its NUL.
    if (controls == 0)
        return;
    // Each control byte takes three more bytes: \xHH for one.
    copy_.reset(static_cast<char *>(std::malloc(length + 3 * controls + 1)));
    if (copy_ == nullptr) {
        shown_ = "(a text with control bytes, not shown: no memory to escape them)";
        return;
    }
    static const char kHex[] = "0123456789abcdef";
    char *out = copy_.get();
    for (size_t i = 0; i < length; ++i) {
        // Unsigned, so that bytes from 0x80 up do not pass for control bytes.
        const auto byte = static_cast<unsigned char>(text[i]);
        if (!isControl(byte)) {
            *out++ = static_cast<char>(byte);
            continue;
        }
        *out++ = '\\';
        *out++ = 'x';
        *out++ = kHex[byte >> 4];
        *out++ = kHex[byte & 0xf];
    }
    *out = '\0';
    shown_ = copy_.get();
}

} // namespace quelt
