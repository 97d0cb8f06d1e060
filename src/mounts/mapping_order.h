// The merged table as a list, longest from-prefix first.
#ifndef QUELT_MOUNTS_MAPPING_ORDER_H
#define QUELT_MOUNTS_MAPPING_ORDER_H

#include <vector>

#include "mounts/mount_mapping.h"
#include "visibility.h"

QUELT_EXPORTED std::vector<MountMapping> sortedMappings();

#endif
