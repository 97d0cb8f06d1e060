// Placeholder until the overlay configuration reader lands.
#include "overlay/overlay_mappings.h"

const char *const kOverlayConfigPath = "/ostree/pkgs/system-ovl.conf";

PathMap readOverlayMountMappings()
{
    return {};
}
