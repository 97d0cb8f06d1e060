// Copying the bytes of one regular file from descriptors, shared by
// copy_file and the files of copy_dir.
#ifndef QUELT_FILEUTIL_COPY_FILE_H
#define QUELT_FILEUTIL_COPY_FILE_H

namespace fileutil {

// Copies source (relative to sourceDir, or AT_FDCWD) onto destination
// (relative to destinationDir). Neither is followed when it is a symbolic
// link. The source is opened for reading and writing, so one the caller may
// not write is refused. A source or an existing destination that is a FIFO
// is refused, and so is a destination that is the source itself; nothing is
// changed then. A new destination gets the source's permission bits as far
// as 0666 less the file-creation mask lets them through; an existing one
// keeps its own. 0 when every byte was copied, -1 otherwise.
int copyFileAt(int sourceDir, const char *source, int destinationDir, const char *destination);

} // namespace fileutil

#endif
