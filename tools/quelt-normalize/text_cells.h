// Names in text output: whatever bytes a name holds, it never breaks the
// line or the row it stands in.
#ifndef QUELT_TOOLS_TEXT_CELLS_H
#define QUELT_TOOLS_TEXT_CELLS_H

#include <string>

namespace quelt_tool {

// The text for a line of its own or a message: control bytes written as
// \xHH (a newline as \x0a).
std::string printable(const std::string &text);

// The text for a raw row, where a blank ends a column: also blanks and
// backslashes written as \xHH, the way findmnt -r writes them.
std::string rawCell(const std::string &text);

} // namespace quelt_tool

#endif
