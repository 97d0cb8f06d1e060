// The text of a mount table file read whole, as one state of the table.
#ifndef QUELT_MOUNTS_MOUNT_INFO_TEXT_H
#define QUELT_MOUNTS_MOUNT_INFO_TEXT_H

#include <cstddef>

#include "base/kept_buffer.h"

namespace quelt {

struct MountInfoText {
    // The bytes read, in a kept buffer sized for the last table read; it
    // grows by doubling and is never cleared first, since the text is
    // written over it at once.
    KeptBuffer text;
    std::size_t size = 0;
    int error = 0;         // 0, or why the file could not be read
    bool settled = true;   // false: the table changed during every reading
};

// Reads path whole, then asks the still-open file whether the table changed
// meanwhile (POLLPRI): a table changed during the reading may mix two
// states and list mounts that never were mounted together. Read again
// while it changed, a few times; then the last reading is handed back,
// marked as not settled.
MountInfoText readMountInfoText(const char *path);

// Whether the mount table changed since the mount table file open at fd
// was opened or last asked (POLLPRI).
bool mountTableChangedSince(int fd);

} // namespace quelt

#endif
