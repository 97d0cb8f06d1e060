#include "text_cells.h"

#include <cstdio>

namespace quelt_tool {

namespace {

std::string escaped(const std::string &text, bool blanksToo)
{
    std::string shown;
    shown.reserve(text.size());
    for (const char c : text) {
        const unsigned char byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7f || byte == '\\' || (blanksToo && byte == ' ')) {
            char code[5];
            std::snprintf(code, sizeof code, "\\x%02x", byte);
            shown += code;
        } else {
            shown += c;
        }
    }
    return shown;
}

} // namespace

std::string printable(const std::string &text)
{
    return escaped(text, false);
}

std::string rawCell(const std::string &text)
{
    return escaped(text, true);
}

} // namespace quelt_tool
