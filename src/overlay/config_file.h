// The text format of the overlay configuration file: sections of key-value
// lines, read into raw value texts.
#ifndef QUELT_OVERLAY_CONFIG_FILE_H
#define QUELT_OVERLAY_CONFIG_FILE_H

#include <cstddef>
#include <memory_resource>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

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

// What is wrong with a line, by the order of the reader's tests.
enum class LineFault { None, EmptySectionName, NoSection, NoEquals, EmptyKey };

// One line of the file and what the reader makes of it.
struct RawLine {
    size_t number = 0;         // from 1
    std::string_view text;     // as it stands, without its line feed
    LineFault fault = LineFault::None;
    bool header = false;       // a section header
    std::string_view written;  // the section's name as its header writes it
    std::string_view section;  // the same as the reader names it
    std::string_view key;      // of a key-value line, trimmed
    std::string_view value;
};

// Every line of the file at path, in lines, and raw as readRawConfig fills
// it from the lines that are not malformed: the reading goes on past them,
// and logs nothing. The texts are in arena. False, with errno set, when the
// file cannot be opened.
bool readRawLines(const std::string &path, std::pmr::vector<RawLine> &lines, RawConfig &raw,
                  CallArena &arena);

} // namespace quelt

#endif
