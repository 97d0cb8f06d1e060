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

// The members "name":text,"name_bytes":base64 of a path: the text as
// jsonString writes it, and beside it, where the bytes are no well-formed
// UTF-8, the bytes in base64 (RFC 4648, with padding), which any JSON
// reader turns back into them (jq, for one, reads \udc80...\udcff as
// U+FFFD); null where they are, and both null for a missing path, so that
// every object of a kind has the same members.
std::string jsonPathMembers(const std::string &name, const std::string *bytes);

} // namespace quelt_tool

#endif
