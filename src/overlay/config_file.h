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

// The most a configuration file may hold, in bytes.
constexpr size_t kConfigFileLimit = size_t{1} << 20;
// How often a file that changes while it is read is read before the last
// reading is taken as it is.
constexpr int kConfigReadings = 4;

// A configuration file read whole.
struct ConfigText {
    char *data = nullptr;  // in the arena, writable
    size_t size = 0;
    bool settled = true;   // false: it changed during every reading
    int error = 0;         // errno, when it could not be read
    std::string reason;    // why not, in words; empty for a missing file
};

// Reads the file at path whole into the arena, as one version of it. It is
// opened without blocking, and judged on the descriptor: anything but a
// regular file of at most kConfigFileLimit bytes is refused. Each reading
// reads the file twice; it stands when both give the same bytes and the
// file's size, mtime and ctime did not change in between. A file that
// changes during kConfigReadings readings is taken as the last one read
// it, with settled false. False when the file cannot be read, with error
// and reason.
bool readConfigText(const std::string &path, ConfigText &file, CallArena &arena);

// Reads the file at path into raw, its texts into arena. False, after one
// log record on behalf of parseConfig, when the file cannot be read or a
// line is malformed (a line holding a NUL byte is); reading stops at the
// first malformed line. A file that kept changing while it was read is
// logged and used as last read.
bool readRawConfig(const std::string &path, RawConfig &raw, CallArena &arena);

// What is wrong with a line, by the order of the reader's tests.
enum class LineFault { None, EmptySectionName, NoSection, NoEquals, EmptyKey };

// One line of the file and what the reader makes of it.
struct RawLine {
    size_t number = 0;         // from 1
    std::string_view text;     // as it stands, without its line feed
    LineFault fault = LineFault::None;
    bool nul = false;          // it holds a NUL byte: malformed, and not read further
    bool header = false;       // a section header
    std::string_view written;  // the section's name as its header writes it
    std::string_view section;  // the same as the reader names it
    std::string_view key;      // of a key-value line, trimmed
    std::string_view value;
};

// Every line of the file at path, in lines, and raw as readRawConfig fills
// it from the lines that are not malformed: the reading goes on past them,
// and logs nothing. The texts are in arena. False, with errno set, when the
// file cannot be read as readConfigText reads it (EISDIR for a directory,
// EINVAL for any other file that is not regular, EFBIG for one too large).
bool readRawLines(const std::string &path, std::pmr::vector<RawLine> &lines, RawConfig &raw,
                  CallArena &arena);

} // namespace quelt

#endif
