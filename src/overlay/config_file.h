// The text format of the overlay configuration file: sections of key-value
// lines, read into raw value texts.
#ifndef QUELT_OVERLAY_CONFIG_FILE_H
#define QUELT_OVERLAY_CONFIG_FILE_H

#include <string>
#include <unordered_map>

// section -> key -> value text as it stands in the file
using RawConfig =
    std::unordered_map<std::string, std::unordered_map<std::string, std::string>>;

// Reads the file at path into raw. False, after one log record on behalf of
// parseConfig, when the file cannot be opened or a line is malformed;
// reading stops at the first malformed line.
bool readConfigFile(const std::string &path, RawConfig &raw);

#endif
