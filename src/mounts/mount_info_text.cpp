#include "mounts/mount_info_text.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>

#include "base/c_resources.h"

namespace quelt {

namespace {

constexpr int kReadings = 4;
constexpr std::size_t kChunk = 65536;

// The size of the last table read, by any thread: the next reading starts
// with room for it, in one block instead of one doubling after another.
std::atomic<std::size_t> g_lastSize{0};

// Room for at least one more chunk after the bytes read, the bytes kept.
void makeRoom(MountInfoText &text, std::size_t chunk)
{
    if (text.text.capacity() - text.size >= chunk)
        return;
    text.text.grow(std::max(2 * text.text.capacity(), text.size + chunk), text.size);
}

// The whole file from its start; errno's value on failure, else 0.
int readAll(int fd, MountInfoText &text)
{
    text.size = 0;
    if (lseek(fd, 0, SEEK_SET) != 0)
        return errno;
    // Onto the heap: a caller's thread may have a small stack.
    while (true) {
        makeRoom(text, kChunk);
        const ssize_t got =
            ::read(fd, text.text.data() + text.size, text.text.capacity() - text.size);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            return got < 0 ? errno : 0;
        text.size += static_cast<std::size_t>(got);
    }
}

} // namespace

bool mountTableChangedSince(int fd)
{
    pollfd asked{fd, POLLPRI, 0};
    return poll(&asked, 1, 0) > 0 && (asked.revents & POLLPRI) != 0;
}

MountInfoText readMountInfoText(const char *path)
{
    MountInfoText read;
    const Fd fd(open(path, O_RDONLY | O_CLOEXEC | O_NOCTTY));
    if (!fd.valid()) {
        read.error = errno;
        return read;
    }
    read.text.grow(g_lastSize.load(std::memory_order_relaxed) + kChunk, 0);
    for (int reading = 0; reading < kReadings; ++reading) {
        read.error = readAll(fd.get(), read);
        if (read.error != 0)
            return read;
        g_lastSize.store(read.size, std::memory_order_relaxed);
        read.settled = !mountTableChangedSince(fd.get());
        if (read.settled)
            return read;
    }
    return read;
}

} // namespace quelt
