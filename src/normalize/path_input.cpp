/*
 * Sorts a C string by the first reason to refuse it; null comes first because the later tests read
 * through the pointer.
 */
#include "normalize/path_input.h"

#include <cstring>
#include <string>

#include "normalize/dot_components.h"

namespace quelt {

PathInput classifyPath(const char *path)
{
    if (path == nullptr)
        return PathInput::Null;
    if (path[0] == '\0')
        return PathInput::Empty;
    if (containsDotComponents(std::string(path)))
        return PathInput::DotComponents;
    // Looks at 4096 bytes at most; 4095 still pass.
    if (strnlen(path, kLongestInputPath + 1) > kLongestInputPath)
        return PathInput::TooLong;
    return PathInput::Accepted;
}

} // namespace quelt
