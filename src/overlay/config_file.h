// The text format of the overlay configuration file: sections of key-value
// lines, read into raw value texts.
#ifndef QUELT_OVERLAY_CONFIG_FILE_H
#define QUELT_OVERLAY_CONFIG_FILE_H

#include <memory_resource>
#include <string>
#include <string_view>
#include <unordered_map>

#include "base/call_arena.h"

namespace quelt {

// key -> value text as it stands in the file; the texts live in the arena
// that the file was read into.
using RawSection = std::pmr::unordered_map<std::string_view, std::string_view>;
// section -> its keys
using RawConfig = std::pmr::unordered_map<std::string_view, RawSection>;

// Reads the file at path into raw, its texts into arena. False, after one
// log record on behalf of parseConfig, when the file cannot be opened or a
// line is malformed; reading stops at the first malformed line.
bool readRawConfig(const std::string &path, RawConfig &raw, CallArena &arena);

} // namespace quelt

#endif
