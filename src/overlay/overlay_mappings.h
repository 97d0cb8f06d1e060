// Overlay layers -> merged directory, from the overlay configuration.
#ifndef QUELT_OVERLAY_OVERLAY_MAPPINGS_H
#define QUELT_OVERLAY_OVERLAY_MAPPINGS_H

#include <string>

#include "mounts/path_map.h"
#include "mounts/view_map.h"
#include "overlay/overlay_config.h"
#include "visibility.h"

// Where the system keeps its overlay configuration.
extern const char *const kOverlayConfigPath;

// Lower and upper directories of the sections of the configured mode ->
// their merged directory. mode receives the first "Mode" item when found.
QUELT_EXPORTED PathMap getOverlayMountMappings(const OverlayConfig &config,
                                               std::string &mode);

namespace quelt {

// Where one overlay layer is shown, and the section that lists it.
struct OverlayLayer {
    std::string mergeDir;
    std::string section;
};

// layer directory -> its merged directory and section
using OverlayLayers = std::unordered_map<std::string, OverlayLayer>;

// getOverlayMountMappings, keeping the section that gave each entry.
OverlayLayers overlayLayers(const OverlayConfig &config, std::string &mode);

// The overlay half of the merged table, keeping the section that gave each
// entry: the configuration file at kOverlayConfigPath read for the System
// stage; empty when it is unusable.
OverlayLayers readOverlayLayers();

// What getOverlayMountMappings gives for the file at path read by
// parseConfig for the System stage, with the same log records, into
// mappings (empty, as default-constructed), in the order of
// overlayLayers; nothing when the file is unusable. The working tables
// are in the arena.
void overlayMappingsInto(const std::string &path, ViewMap &mappings, CallArena &arena);
void overlayMappingsInto(const std::string &path, PathMap &mappings, CallArena &arena);

// The overlay half of a normalization's merged table: the same for
// kOverlayConfigPath.
void overlayHalfInto(ViewMap &mappings, CallArena &arena);

} // namespace quelt

#endif
