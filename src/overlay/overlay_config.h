// The overlay configuration file and its reader.
#ifndef QUELT_OVERLAY_OVERLAY_CONFIG_H
#define QUELT_OVERLAY_OVERLAY_CONFIG_H

#include <memory_resource>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "base/call_arena.h"
#include "base/visibility.h"
#include "overlay/config_file.h"
#include "overlay/value_expansion.h"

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

namespace quelt {

// An OverlayConfig in a call's arena.
using ConfigSection = std::pmr::unordered_map<std::string_view, std::pmr::vector<std::string_view>>;
using ConfigView = std::pmr::unordered_map<std::string_view, ConfigSection>;

// Which keys a reading keeps.
enum class ConfigKeys {
    All,
    Layers,  // only those that the overlay mappings look at
};

// Whether the overlay mappings look at key: Mode, LowerDir, UpperDir or
// MergeDir.
bool isLayerKey(std::string_view key);

// The variables "stage", "Deploy" and "PathPre" of a configuration as
// parseConfig works them out for stage; pathPreRaw receives the text of
// "PathPre" before expansion. "PathPre" is expanded to at most
// kExpandedValueLimit bytes; *pathPreFits, when given, says whether all of
// it fit.
VariableTable configVariables(const RawConfig &raw, SystemStage stage, std::string &pathPreRaw,
                              bool *pathPreFits = nullptr);

// parseConfig into the arena: the same checks, log records and answer.
// Every section read before a failure is in config, complete.
bool readConfigView(const std::string &path, SystemStage stage, ConfigKeys keys,
                    ConfigView &config, CallArena &arena);

} // namespace quelt

#endif
