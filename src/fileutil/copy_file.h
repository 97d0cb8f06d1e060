// Copying the bytes of one regular file from descriptors, shared by
// copy_file and the files of copy_dir.
#ifndef QUELT_FILEUTIL_COPY_FILE_H
#define QUELT_FILEUTIL_COPY_FILE_H

namespace fileutil {

// Copies source (relative to sourceDir, or AT_FDCWD) onto destination
// (relative to destinationDir), as copy_file does. Neither is followed when
// it is a symbolic link. The source must be a regular file, opened for
// reading and writing, so one the caller may not write is refused; it is
// copied up to the size it had when opened, its holes kept. A new or
// regular destination is written to a new file beside it, made with
// O_EXCL, and put in its place by rename() only once every byte is there:
// a failure leaves the old destination as it was and no partial file. A
// character device is written to in place. 0 when every byte was copied,
// -1 otherwise (EINVAL for a source that is no regular file, a destination
// that is the source itself, a FIFO, a block device or a socket).
int copyFileAt(int sourceDir, const char *source, int destinationDir, const char *destination);

// Copies source (relative to sourceDir) into a new file `name` made with
// O_EXCL in the directory open as destinationDir, for copy_dir: nothing
// that is already there is used or replaced. The new file is removed again
// when the copy fails. 0 when every byte was copied, -1 otherwise.
int copyNewFileAt(int sourceDir, const char *source, int destinationDir, const char *name);

} // namespace fileutil

#endif
