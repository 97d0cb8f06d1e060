#include "mounts/mount_info_text.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <utility>

#include "base/c_resources.h"

namespace quelt {

namespace {

constexpr int kReadings = 4;
constexpr std::size_t kChunk = 65536;

// The size of the last table read, by any thread: the next reading starts
// with room for it, in one block instead of one doubling after another.
std::atomic<std::size_t> g_lastSize{0};

// Room for at least one more chunk after the bytes read, the bytes kept,
// or for all up to one byte past the longest text taken.
void makeRoom(MountInfoText &text, std::size_t chunk)
{
    constexpr std::size_t kMost = kLongestMountInfo + 1;
    if (text.text.capacity() - text.size >= chunk || text.text.capacity() >= kMost)
        return;
    const std::size_t wanted = std::max(2 * text.text.capacity(), text.size + chunk);
    text.text.grow(std::min(wanted, kMost), text.size);
}

// read(), made again when a signal interrupted it, a few times in a row.
ssize_t readSome(int fd, char *into, std::size_t room)
{
    for (int tries = 1;; ++tries) {
        const ssize_t got = ::read(fd, into, room);
        if (got >= 0 || errno != EINTR || tries == kInterruptedTries)
            return got;
    }
}

// The whole file from its start into text; its fault, if any.
MountInfoText::Fault readAll(int fd, MountInfoText &text)
{
    text.size = 0;
    if (lseek(fd, 0, SEEK_SET) != 0) {
        text.error = errno;
        return MountInfoText::Fault::Failed;
    }
    while (true) {
        // A byte past the longest text taken tells a longer file.
        if (text.size > kLongestMountInfo)
            return MountInfoText::Fault::TooLong;
        // Onto the heap: a caller's thread may have a small stack.
        makeRoom(text, kChunk);
        const std::size_t room =
            std::min(text.text.capacity(), kLongestMountInfo + 1) - text.size;
        const ssize_t got = readSome(fd, text.text.data() + text.size, room);
        if (got < 0) {
            text.error = errno;
            return MountInfoText::Fault::Failed;
        }
        if (got == 0)
            return MountInfoText::Fault::None;
        text.size += static_cast<std::size_t>(got);
    }
}

bool sameText(const MountInfoText &a, const MountInfoText &b)
{
    return a.size == b.size && std::memcmp(a.text.data(), b.text.data(), a.size) == 0;
}

// The readings of an open file, until one is known to be one state of the
// table, or kReadings of them were not.
void readSettled(int fd, MountInfoText &read)
{
    MountInfoText previous;  // with an unknown change: the reading before
    bool havePrevious = false;
    for (int reading = 0; reading < kReadings; ++reading) {
        read.fault = readAll(fd, read);
        if (read.fault != MountInfoText::Fault::None)
            return;
        const TableChange change = mountTableChangedSince(fd);
        read.settled = change == TableChange::Unchanged ||
                       (change == TableChange::Unknown && havePrevious && sameText(read, previous));
        if (read.settled)
            return;
        if (change == TableChange::Unknown) {
            std::swap(read.text, previous.text);
            previous.size = read.size;
            havePrevious = true;
        }
    }
}

} // namespace

TableChange mountTableChangedSince(int fd)
{
    for (int tries = 1;; ++tries) {
        pollfd asked{fd, POLLPRI, 0};
        const int ready = poll(&asked, 1, 0);
        if (ready == 0)
            return TableChange::Unchanged;
        if (ready > 0)
            return (asked.revents & (POLLPRI | POLLERR)) != 0 ? TableChange::Changed
                                                               : TableChange::Unchanged;
        if (errno != EINTR || tries == kInterruptedTries)
            return TableChange::Unknown;
    }
}

MountInfoText readMountInfoText(const char *path)
{
    MountInfoText read;
    // Without blocking: a FIFO put in its place would have open() wait for
    // a writer for ever.
    const Fd fd(open(path, O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
    struct stat status;
    if (!fd.valid() || fstat(fd.get(), &status) != 0) {
        read.fault = MountInfoText::Fault::Failed;
        read.error = errno;
        return read;
    }
    if (!S_ISREG(status.st_mode)) {
        read.fault = MountInfoText::Fault::NoRegularFile;
        return read;
    }
    // /proc gives its files no size; a file that has one is judged by it.
    if (static_cast<std::uint64_t>(status.st_size) > kLongestMountInfo) {
        read.fault = MountInfoText::Fault::TooLong;
        return read;
    }
    read.text.grow(g_lastSize.load(std::memory_order_relaxed) + kChunk, 0);
    readSettled(fd.get(), read);
    if (read.fault == MountInfoText::Fault::None)
        g_lastSize.store(read.size, std::memory_order_relaxed);
    else if (read.fault == MountInfoText::Fault::TooLong)
        read.text.discard();  // no later table needs that much room
    return read;
}

} // namespace quelt
