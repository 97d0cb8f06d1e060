// Where an overlay writes: a copy into an overlay mount lands in its upper
// layer, so a copy of a tree that holds that layer (or the work directory
// beside it) would meet itself in the source under other identities.
#ifndef QUELT_FILEUTIL_OVERLAY_LAYERS_H
#define QUELT_FILEUTIL_OVERLAY_LAYERS_H

#include "fileutil/object_identity.h"

namespace fileutil {

enum class OverlayLayers {
    Elsewhere, // no overlay of the device writes within the tree
    Within,    // one writes into the tree: its upper or work directory
               // is the tree or lies below it
    Unknown,   // one writes where the table does not say: a layer given
               // as a relative path, as its mounter wrote it
};

// Where a copy made in the directory open as dirFd lands, judged against
// `tree`: Elsewhere when the directory is on no overlay; else by the
// overlays of its file system that the mount table (/proc/self/mountinfo)
// shows, Unknown when the table cannot be read. May throw std::bad_alloc.
OverlayLayers overlayWritesWithin(int dirFd, const ObjectId &tree);

} // namespace fileutil

#endif
