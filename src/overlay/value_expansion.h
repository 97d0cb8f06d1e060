// Variable references and value lists of the overlay configuration.
#ifndef QUELT_OVERLAY_VALUE_EXPANSION_H
#define QUELT_OVERLAY_VALUE_EXPANSION_H

#include <string>
#include <unordered_map>
#include <vector>

#include "visibility.h"

// variable name -> replacement text
using VariableTable = std::unordered_map<std::string, std::string>;

// The value with every "<name>" of the table replaced by its text.
QUELT_EXPORTED std::string replaceVariables(const std::string &value,
                                            const VariableTable &variables);

// The value cut at ',' and ':', each item trimmed, empty items dropped.
QUELT_EXPORTED std::vector<std::string> splitValues(const std::string &value);

#endif
