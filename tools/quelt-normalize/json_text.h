// JSON string literals for path texts, which are bytes of any kind.
#ifndef QUELT_TOOLS_JSON_TEXT_H
#define QUELT_TOOLS_JSON_TEXT_H

#include <string>

namespace quelt_tool {

// The bytes as a JSON string literal, quotes included. Well-formed UTF-8
// is written as it is, with '"', '\\' and control characters escaped. Each
// byte that is no part of a well-formed UTF-8 sequence is written as the
// escape of the lone surrogate U+DC00 + byte (\udc80 to \udcff), as
// Python's "surrogateescape" does, so the exact bytes come back with
// json.loads(line) and .encode("utf-8", "surrogateescape"). Well-formed
// UTF-8 never encodes a surrogate, so the two cannot be confused.
std::string jsonString(const std::string &bytes);

} // namespace quelt_tool

#endif
