// The process's file-creation mask, read without changing it.
#ifndef QUELT_FILEUTIL_CREATION_MASK_H
#define QUELT_FILEUTIL_CREATION_MASK_H

#include <sys/types.h>

namespace fileutil {

// The mask as /proc/self/status shows it. umask() would have to set it to
// read it, for every thread of the host at once; where the status cannot
// be read, 077 is taken, which lets no bit through to group or others.
mode_t fileCreationMask();

} // namespace fileutil

#endif
