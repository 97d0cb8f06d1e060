#include "path_checks.h"

#include <cstdio>

#include "normalize/engine.h"

namespace quelt_tool {

namespace {

// The longest path the entry points take, in bytes.
constexpr size_t kLongestPath = 4095;

} // namespace

const char *refusalReason(const std::string &path)
{
    if (path.empty())
        return "it is empty";
    // The entry points see a C string: it would end at the NUL.
    if (path.find('\0') != std::string::npos)
        return "it holds a NUL byte";
    if (containsDotComponents(path))
        return "it has a \".\" or \"..\" component";
    if (path.size() > kLongestPath)
        return "it is 4096 bytes or longer";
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
