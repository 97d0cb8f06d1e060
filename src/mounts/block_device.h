// Whether a path names a block device.
#ifndef QUELT_MOUNTS_BLOCK_DEVICE_H
#define QUELT_MOUNTS_BLOCK_DEVICE_H

#include <string>

#include "base/visibility.h"

// True when the path (trailing '/' ignored) names a block device; otherwise
// false, with the reason in error.
QUELT_EXPORTED bool isBlockDevice(const std::string &path, std::string &error);

#endif
