#include "mounts/mount_info.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <utility>

#include "base/log_sink.h"
#include "mounts/kernel_mounts.h"
#include "mounts/mount_info_parse.h"
#include "mounts/mount_info_text.h"
#include "mounts/mounts_from_table.h"

namespace {

constexpr char kMountInfo[] = "/proc/self/mountinfo";

std::atomic<quelt::MountTableWay> g_forcedWay{quelt::MountTableWay::Chosen};
thread_local quelt::MountTableWay t_lastWay = quelt::MountTableWay::Chosen;

// No answer from a table that changed during every reading: it may list
// mounts that were never mounted together. The caller may ask again.
void refuseUnsettled()
{
    QUELT_LOG(quelt::kLogWarning, "processMountInfo",
              "The mount table kept changing while it was read; it is not used");
    // After the record: the log function may change errno.
    errno = EAGAIN;
}

// The one record of a table that cannot be used as read, and its errno.
void refuseUnread(const quelt::MountInfoText &read)
{
    using Fault = quelt::MountInfoText::Fault;
    int error = EIO;
    if (read.fault == Fault::NoRegularFile) {
        QUELT_LOG(quelt::kLogError, "processMountInfo",
                  "Unable to parse /proc/self/mountinfo: it is no regular file");
    } else if (read.fault == Fault::TooLong) {
        QUELT_LOG(quelt::kLogError, "processMountInfo",
                  "Unable to parse /proc/self/mountinfo: it is longer than %zu bytes",
                  quelt::kLongestMountInfo);
        error = EFBIG;
    } else {
        QUELT_LOG(quelt::kLogError, "processMountInfo", "Unable to parse /proc/self/mountinfo");
        if (read.fault == Fault::Failed)
            error = read.error;
    }
    // After the record: the log function may change errno.
    errno = error;
}

} // namespace

namespace quelt {

// None, after a log record and with errno set, when the table cannot be
// used: it cannot be opened or read (that error), it is no regular file
// (EIO) or longer than any mount table (EFBIG), it changed during every
// reading (EAGAIN), or it reads as empty (a running system always has a
// mount), cut short (its last line unended) or as something that is no
// mount table (EIO).
std::optional<MountRecords> mountInfoRecords(CallArena &arena, const ArenaNeed &need)
{
    const MountInfoText read = readMountInfoText(kMountInfo);
    if (read.fault == MountInfoText::Fault::None && !read.settled) {
        refuseUnsettled();
        return std::nullopt;
    }
    const char *text = read.text.data();
    if (read.fault != MountInfoText::Fault::None || read.size == 0 || text[read.size - 1] != '\n') {
        refuseUnread(read);
        return std::nullopt;
    }
    const auto lines = static_cast<std::size_t>(std::count(text, text + read.size, '\n'));
    arena.reserve(need.bytesFor(lines));
    MountRecords records(arena.resource());
    records.reserve(lines);
    if (!parseMountInfo(text, read.size, arena, records)) {
        refuseUnread(read);
        return std::nullopt;
    }
    return records;
}

std::optional<MountRecords> liveMountRecords(CallArena &arena, const ArenaNeed &need)
{
    const MountTableWay way = g_forcedWay.load(std::memory_order_relaxed);
    if (way != MountTableWay::MountInfo) {
        std::optional<KernelMountReading> reading =
            kernelMountRecords(arena, way == MountTableWay::Chosen, need);
        if (reading) {
            t_lastWay = MountTableWay::Kernel;
            if (!reading->settled) {
                refuseUnsettled();
                return std::nullopt;
            }
            return std::move(reading->records);
        }
    }
    t_lastWay = MountTableWay::MountInfo;
    return mountInfoRecords(arena, need);
}

void forceMountTableWay(MountTableWay way)
{
    g_forcedWay.store(way, std::memory_order_relaxed);
}

MountTableWay lastMountTableWay()
{
    return t_lastWay;
}

} // namespace quelt

PathMap processMountInfo()
{
    quelt::CallArena arena;
    const std::optional<quelt::MountRecords> records = quelt::liveMountRecords(arena);
    if (!records)
        return {};
    return quelt::copiedOut(quelt::mountsOf(*records, arena));
}
