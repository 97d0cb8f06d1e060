// The source side of a copy: opening the regular file to copy and moving
// its content, so that a copy that would have lost data fails.
#ifndef QUELT_FILEUTIL_COPY_SOURCE_H
#define QUELT_FILEUTIL_COPY_SOURCE_H

#include <sys/stat.h>
#include <sys/types.h>

#include "base/c_resources.h"

namespace fileutil {

// The most a file whose size says 0 (a pseudo file of /proc or /sys) is
// read up to; a longer one is not copied (EFBIG).
constexpr off_t kUnsizedFileBound = 64 * 1024 * 1024;

// Opens name (relative to dirFd) read-only as the file to copy: a regular
// file, examined before it is opened so that no device is ever opened,
// and the same object once open; st describes it. A link gives ELOOP, a
// directory EISDIR, anything else EINVAL.
bool openSource(int dirFd, const char *name, quelt::Fd &fd, struct stat &st);

// The permission bits a copy of the source open as fd may have: its own,
// except that where it has an access ACL with a mask, the group gets the
// owning group's entry as far as the mask lets it through.
mode_t copyableBits(int fd, const struct stat &st);

// How the copy is written.
enum class CopyInto {
    NewFile, // a new, empty regular file: the source's holes stay holes
    InPlace, // an existing file: every byte written over, then cut to size
};

// Copies the content of the source open as in to out. A source whose size
// says 0 is read to its end (at most kUnsizedFileBound bytes); any other
// up to the size it has when the copy starts, so one appended to meanwhile
// ends there. A source that shrinks, or whose holes fill, while it is
// copied is copied again, and after three tries the copy fails (EAGAIN):
// the copy would hold zeros or lack bytes where the source has data.
bool copyContent(int in, int out, CopyInto into);

} // namespace fileutil

#endif
