// Overlay layers -> merged directory, from the overlay configuration.
#ifndef QUELT_OVERLAY_OVERLAY_MAPPINGS_H
#define QUELT_OVERLAY_OVERLAY_MAPPINGS_H

#include <string>

#include "base/call_arena.h"
#include "base/path_tables.h"
#include "base/visibility.h"
#include "overlay/overlay_config.h"

// Lower and upper directories of the sections of the configured mode ->
// their merged directory. mode receives the first "Mode" item when found.
QUELT_EXPORTED PathMap getOverlayMountMappings(const OverlayConfig &config,
                                               std::string &mode);

namespace quelt {

// Where the system keeps its overlay configuration.
extern const char *const kOverlayConfigPath;

// A configuration handed in, as views of its texts: only
// the lists that the layers are taken from.
ConfigView configViewOf(const OverlayConfig &config, CallArena &arena);

// getOverlayMountMappings in the arena, each layer with the section that
// lists it.
TargetMap overlayLayers(const ConfigView &config, std::string &mode, CallArena &arena);

// The overlay half of the merged table: the file at path read by
// parseConfig for the System stage, then its layers, with the same log
// records; empty when the file is unusable.
TargetMap overlayHalf(const std::string &path, CallArena &arena);

} // namespace quelt

#endif
