// The overlay configuration file and its reader.
#ifndef QUELT_OVERLAY_OVERLAY_CONFIG_H
#define QUELT_OVERLAY_OVERLAY_CONFIG_H

#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "mounts/call_arena.h"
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

namespace quelt {

// Takes what parseConfig makes of the file, section by section, in the
// order in which parseConfig stores it.
class ExpandedConfigSink {
public:
    virtual ~ExpandedConfigSink() = default;
    virtual void beginSection(std::string_view name) = 0;
    // One key's list; the views are valid only during the call.
    virtual void value(std::string_view key, const std::vector<std::string_view> &items) = 0;
    // The section is complete; a section that fails never ends.
    virtual void endSection() = 0;
};

// parseConfig with its results handed to sink, the file's texts read into
// arena: the same checks, log records and answer.
bool readExpandedConfig(const std::string &path, SystemStage stage, ExpandedConfigSink &sink,
                        CallArena &arena);

} // namespace quelt

#endif
