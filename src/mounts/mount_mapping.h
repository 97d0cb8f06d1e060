// One prefix rewrite: first the from-prefix, then the to-prefix.
#ifndef QUELT_MOUNTS_MOUNT_MAPPING_H
#define QUELT_MOUNTS_MOUNT_MAPPING_H

#include <string>
#include <utility>

using MountMapping = std::pair<std::string, std::string>;

#endif
