// Where an overlay writes: a copy into an overlay mount lands in its upper
// layer, so a copy of a tree that holds that layer (or the work directory
// beside it) would meet itself in the source under other identities.
#ifndef QUELT_FILEUTIL_OVERLAY_LAYERS_H
#define QUELT_FILEUTIL_OVERLAY_LAYERS_H

#include <sys/types.h>

#include "fileutil/object_identity.h"

namespace fileutil {

// True when the mount table (/proc/self/mountinfo) shows an overlay of the
// file system `device` whose upper or work directory is `tree` or lies
// below it. False when there is none or the table cannot be read. May
// throw std::bad_alloc.
bool overlayWritesWithin(dev_t device, const ObjectId &tree);

} // namespace fileutil

#endif
