// Why the library's entry points would refuse a path, in words.
#ifndef QUELT_TOOLS_PATH_CHECKS_H
#define QUELT_TOOLS_PATH_CHECKS_H

#include <string>

namespace quelt_tool {

// The reason pathNormalize and batchPathNormalize refuse the path, or
// nullptr when they take it.
const char *refusalReason(const std::string &path);

// The path for a message on one line: control bytes written as \xHH.
std::string printable(const std::string &path);

} // namespace quelt_tool

#endif
