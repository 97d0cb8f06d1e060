// The overlay configuration file line by line, with what the reader makes
// of each line, for a check that names the line of every problem.
#ifndef QUELT_OVERLAY_CONFIG_LISTING_H
#define QUELT_OVERLAY_CONFIG_LISTING_H

#include <cstddef>
#include <string>
#include <vector>

#include "overlay/config_file.h"
#include "overlay/overlay_config.h"

namespace quelt {

struct ListedLine {
    size_t number = 0;  // from 1
    std::string text;   // as it stands
    LineFault fault = LineFault::None;
    bool nul = false;     // it holds a NUL byte: malformed, and not read further
    bool header = false;  // a section header
    std::string written;  // the section's name as its header writes it
    std::string section;  // the same as the reader names it ('.' read as '/')
    std::string key;      // of a key-value line
    std::string value;    // as it stands, trimmed
    std::string expanded;            // with the variables replaced
    bool tooLong = false;            // expanded is cut at kExpandedValueLimit bytes
    std::vector<std::string> items;  // that, split into its list
};

struct ConfigListing {
    bool opened = false;
    int error = 0;  // errno, when the file could not be opened
    std::vector<ListedLine> lines;
    // PathPre as the reader works it out, from the lines that are not
    // malformed.
    std::string pathPre;
};

// Every line of the file at path, read for stage by the reader's rules,
// past the malformed ones; nothing is logged.
ConfigListing listConfig(const std::string &path, SystemStage stage);

} // namespace quelt

#endif
