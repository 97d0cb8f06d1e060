// Variable references and value lists of the overlay configuration.
#ifndef QUELT_OVERLAY_VALUE_EXPANSION_H
#define QUELT_OVERLAY_VALUE_EXPANSION_H

#include <cstddef>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "base/visibility.h"

// variable name -> replacement text
using VariableTable = std::unordered_map<std::string, std::string>;

// The value with every "<name>" of the table replaced by its text, name by
// name in a fixed order: PathPre, stage, Deploy, then the others byte for
// byte. A reference inside a replaced text is replaced in turn when its
// name comes later in that order, and stays as it is when it came before
// (so "/s<Deploy>" as the text of stage is always expanded, whatever the
// table's order).
QUELT_EXPORTED std::string replaceVariables(const std::string &value,
                                            const VariableTable &variables);

// The value cut at ',' and ':', each item trimmed, empty items dropped.
QUELT_EXPORTED std::vector<std::string> splitValues(const std::string &value);

namespace quelt {

// A variable table as replaceVariables walks it: each reference ("<name>")
// with its text, in the order of replacement. Valid while the table lives.
using References = std::vector<std::pair<std::string, const std::string *>>;
References referencesOf(const VariableTable &variables);

// The most bytes a value of the configuration may have with its variables
// replaced, and the most items its list may have.
constexpr size_t kExpandedValueLimit = size_t{64} << 10;
constexpr size_t kValueListLimit = 4096;

// replaceVariables into text, which it replaces (spare is working room),
// and splitValues as views into value, into items, which it replaces: the
// same work without a new text or list each time. expandVariables stops
// when the text would grow longer than limit: false then, with text cut
// to limit bytes.
bool expandVariables(std::string_view value, const References &references, std::string &text,
                     std::string &spare, size_t limit = std::string::npos);
void splitInto(std::string_view value, std::vector<std::string_view> &items);

} // namespace quelt

#endif
