// Copying one regular file from descriptors, shared by copy_file and the
// files of copy_dir.
#ifndef QUELT_FILEUTIL_COPY_FILE_H
#define QUELT_FILEUTIL_COPY_FILE_H

#include <sys/types.h>

namespace fileutil {

// Copies source (relative to sourceDir, or AT_FDCWD) onto destination
// (relative to destinationDir), as copy_file does; mask is the process's
// file-creation mask. Neither is followed when it is a symbolic link. The
// source must be a regular file (copy_source.h). A new or regular
// destination gets a new file (new_object.h), put in its place only once
// every byte is there: a failure leaves the old destination as it was.
// A regular destination that is a mount point, which nothing can be
// renamed over, is written in place. 0 when every byte was copied, -1
// otherwise (EINVAL for a destination that is the source itself or no
// regular file).
int copyFileAt(int sourceDir, const char *source, int destinationDir, const char *destination,
               mode_t mask);

// Copies source (relative to sourceDir) into a new file `name` of the
// directory open as destinationDir, for copy_dir: nothing that is already
// there is used or replaced (EEXIST). 0 when every byte was copied, -1
// otherwise, and then nothing of it is left.
int copyNewFileAt(int sourceDir, const char *source, int destinationDir, const char *name,
                  mode_t mask);

} // namespace fileutil

#endif
