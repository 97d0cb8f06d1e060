// The overlay configuration file and its reader.
#ifndef QUELT_OVERLAY_OVERLAY_CONFIG_H
#define QUELT_OVERLAY_OVERLAY_CONFIG_H

#include <string>
#include <unordered_map>
#include <vector>

#include "visibility.h"

// The boot stage whose view of the system is wanted.
enum class SystemStage : int {
    Initrd = 0,
    System = 1,
};

// section -> key -> list of values
using OverlayConfig =
    std::unordered_map<std::string,
                       std::unordered_map<std::string, std::vector<std::string>>>;

// Reads, checks and expands the file into config. False, after one log
// record, when the file cannot be used.
QUELT_EXPORTED bool parseConfig(const std::string &path, SystemStage stage,
                                OverlayConfig &config);

#endif
