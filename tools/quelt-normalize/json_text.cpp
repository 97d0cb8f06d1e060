/*
 * Turns path bytes of any kind into JSON text. jsonString walks the bytes sequence by sequence and
 * lets utf8Length choose: a longer sequence is copied whole, an ASCII byte goes through the
 * escapes, and a byte that begins no sequence is escaped alone. jsonPathMembers adds base64
 * exactly where that same test, run by wellFormed, fails somewhere in the path. No state is kept
 * between calls.
 */
#include "json_text.h"

#include <cstdio>

namespace quelt_tool {

namespace {

// The length of the well-formed UTF-8 sequence that begins at text[at], or
// 0 when none does (Unicode, table 3-7: no overlong forms, no surrogates,
// nothing above U+10FFFF).
size_t utf8Length(const std::string &text, size_t at)
{
    const auto byte = [&text](size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = byte(at);
    if (lead < 0x80)
        return 1;
    size_t length;
    unsigned char low = 0x80, high = 0xbf;  // the range of the second byte
    if (lead >= 0xc2 && lead <= 0xdf) {
        length = 2;
    } else if (lead >= 0xe0 && lead <= 0xef) {
        length = 3;
        // The second byte alone rules out the bad forms: below a0 after e0 or below 90 after f0 is
        // overlong, above 9f after ed is a surrogate, above 8f after f4 is past U+10FFFF.
        if (lead == 0xe0)
            low = 0xa0;
        if (lead == 0xed)
            high = 0x9f;
    } else if (lead >= 0xf0 && lead <= 0xf4) {
        length = 4;
        if (lead == 0xf0)
            low = 0x90;
        if (lead == 0xf4)
            high = 0x8f;
    } else {
        return 0;
    }
    // The size test comes first, so a sequence cut off by the end of the text counts as malformed.
    if (at + length > text.size() || byte(at + 1) < low || byte(at + 1) > high)
        return 0;
    for (size_t i = 2; i < length; ++i) {
        if (byte(at + i) < 0x80 || byte(at + i) > 0xbf)
            return 0;
    }
    return length;
}

void appendEscape(std::string &out, unsigned code)
{
    // Holds six characters and the terminator, enough for four hex digits; the largest code passed
    // is 0xdcff.
    char escaped[7];
    std::snprintf(escaped, sizeof escaped, "\\u%04x", code);
    out += escaped;
}

void appendAscii(std::string &out, char c)
{
    switch (c) {
    case '"':
        out += "\\\"";
        break;
    case '\\':
        out += "\\\\";
        break;
    case '\b':
        out += "\\b";
        break;
    case '\f':
        out += "\\f";
        break;
    case '\n':
        out += "\\n";
        break;
    case '\r':
        out += "\\r";
        break;
    case '\t':
        out += "\\t";
        break;
    default:
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f)
            appendEscape(out, static_cast<unsigned char>(c));
        else
            out += c;
    }
}

bool wellFormed(const std::string &text)
{
    for (size_t at = 0; at < text.size();) {
        const size_t length = utf8Length(text, at);
        if (length == 0)
            return false;
        at += length;
    }
    return true;
}

std::string base64(const std::string &bytes)
{
    static const char kDigits[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    out.reserve((bytes.size() + 2) / 3 * 4);
    for (size_t at = 0; at < bytes.size(); at += 3) {
        const size_t left = bytes.size() - at;
        // Without the cast a byte from 0x80 up could be sign-extended and spoil the higher bits.
        // The single byte ff gives ff0000, digits 63 and 48, so "/w==".
        unsigned group = static_cast<unsigned char>(bytes[at]) << 16;
        if (left > 1)
            group |= static_cast<unsigned char>(bytes[at + 1]) << 8;
        if (left > 2)
            group |= static_cast<unsigned char>(bytes[at + 2]);
        out += kDigits[(group >> 18) & 63];
        out += kDigits[(group >> 12) & 63];
        out += left > 1 ? kDigits[(group >> 6) & 63] : '=';
        out += left > 2 ? kDigits[group & 63] : '=';
    }
    return out;
}

} // namespace

std::string jsonPathMembers(const std::string &name, const std::string *bytes)
{
    const std::string text = bytes != nullptr ? jsonString(*bytes) : "null";
    // The name is inserted unescaped, so it must need no escaping itself.
    const std::string raw =
        bytes != nullptr && !wellFormed(*bytes) ? "\"" + base64(*bytes) + "\"" : "null";
    return "\"" + name + "\":" + text + ",\"" + name + "_bytes\":" + raw;
}

std::string jsonString(const std::string &bytes)
{
    std::string out = "\"";
    out.reserve(bytes.size() + 2);
    for (size_t at = 0; at < bytes.size();) {
        const size_t length = utf8Length(bytes, at);
        if (length == 0)
            appendEscape(out, 0xdc00u + static_cast<unsigned char>(bytes[at]));
        else if (length == 1)
            appendAscii(out, bytes[at]);
        else
            out.append(bytes, at, length);
        at += length == 0 ? 1 : length;
    }
    return out + "\"";
}

} // namespace quelt_tool
