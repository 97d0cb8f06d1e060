#include "path_checks.h"

#include <cstdio>

#include "normalize/path_input.h"

namespace quelt_tool {

const char *refusalReason(const std::string &path)
{
    // The entry points see a C string: it would end at the NUL.
    if (!path.empty() && path.find('\0') != std::string::npos)
        return "it holds a NUL byte";
    switch (quelt::classifyPath(path.c_str())) {
    case quelt::PathInput::Null:
    case quelt::PathInput::Empty:
        return "it is empty";
    case quelt::PathInput::DotComponents:
        return "it has a \".\" or \"..\" component";
    case quelt::PathInput::TooLong:
        return "it is 4096 bytes or longer";
    case quelt::PathInput::Accepted:
        break;
    }
    return nullptr;
}

std::string printable(const std::string &path)
{
    std::string shown;
    shown.reserve(path.size());
    for (const char c : path) {
        const unsigned char byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7f) {
            char escaped[5];
            std::snprintf(escaped, sizeof escaped, "\\x%02x", byte);
            shown += escaped;
        } else {
            shown += c;
        }
    }
    return shown;
}

} // namespace quelt_tool
