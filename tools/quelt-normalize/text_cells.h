// Names in text output: whatever bytes a name holds, it never breaks the
// line or the row it stands in.
#ifndef QUELT_TOOLS_TEXT_CELLS_H
#define QUELT_TOOLS_TEXT_CELLS_H

#include <string>

namespace quelt_tool {

// The text for a line of its own or a message: control bytes and the
// backslash written as \xHH (a newline as \x0a, a backslash as \x5c), so
// that a name holding the four characters \x09 reads otherwise than one
// holding a tab.
std::string printable(const std::string &text);

// The text for a raw row, where a blank ends a column: also blanks written
// as \xHH, the way findmnt -r writes them.
std::string rawCell(const std::string &text);

} // namespace quelt_tool

#endif
