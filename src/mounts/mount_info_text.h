// The text of a mount table file read whole, as one state of the table.
#ifndef QUELT_MOUNTS_MOUNT_INFO_TEXT_H
#define QUELT_MOUNTS_MOUNT_INFO_TEXT_H

#include <cstddef>

#include "base/kept_buffer.h"

namespace quelt {

// The longest text taken for a mount table: 100,000 mounts (the most a
// mount namespace holds unless fs.mount-max was raised) of 671 bytes a line
// on average, where a real line, its mount options and peer groups
// included, takes 100 to 300. Anything longer is no mount table of this
// system (a hostile /proc in a chroot), and is not read on.
constexpr std::size_t kLongestMountInfo = std::size_t(64) << 20;

// How often a system call that a signal interrupted (EINTR) is made again
// in a row before its failure stands: a signal now and then is no reason to
// fail, a call that fails so every time is one.
constexpr int kInterruptedTries = 16;

struct MountInfoText {
    enum class Fault {
        None,
        Failed,         // opening or reading failed: error says why
        NoRegularFile,  // a FIFO, a device, a directory, ...: not read
        TooLong,        // longer than kLongestMountInfo: not read on
    };

    // The bytes read, in a kept buffer sized for the last table read; it
    // grows by doubling and is never cleared first, since the text is
    // written over it at once.
    KeptBuffer text;
    std::size_t size = 0;
    Fault fault = Fault::None;
    int error = 0;         // with Failed: the error number
    bool settled = true;   // false: the table changed during every reading
};

// Reads path whole, then asks the still-open file whether the table changed
// meanwhile (POLLPRI): a table changed during the reading may mix two
// states and list mounts that never were mounted together. Read again
// while it changed, a few times; then the last reading is handed back,
// marked as not settled. Where the file cannot tell (its poll fails), a
// reading counts as settled once the next one is the same, byte for byte.
// The file is opened without blocking and read only when it is a regular
// file, as /proc shows mountinfo.
MountInfoText readMountInfoText(const char *path);

// Whether the mount table changed since the mount table file open at fd
// was opened or last asked (POLLPRI); Unknown when poll() fails.
enum class TableChange { Unchanged, Changed, Unknown };
TableChange mountTableChangedSince(int fd);

} // namespace quelt

#endif
