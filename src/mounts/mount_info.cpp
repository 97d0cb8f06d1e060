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

using quelt::MountTableWay;

constexpr char kMountInfo[] = "/proc/self/mountinfo";

std::atomic<MountTableWay> g_forcedWay{MountTableWay::Chosen};
std::atomic<MountTableWay> g_lastWay{MountTableWay::Chosen};
std::atomic<quelt::MountTableReadingHook> g_readingHook{nullptr};

// No answer from a table that changed during every reading: it may list
// mounts that were never mounted together. The caller may ask again.
void refuseUnsettled()
{
    QUELT_LOG(quelt::kLogWarning, "processMountInfo",
              "The mount table kept changing while it was read; it is not used");
    // After the record: the log function may change errno.
    errno = EAGAIN;
}

// The one record of a table at path that cannot be used as read, and its
// errno.
void refuseUnread(const quelt::MountInfoText &read, const char *path)
{
    using Fault = quelt::MountInfoText::Fault;
    int error = EIO;
    if (read.fault == Fault::NoRegularFile) {
        QUELT_LOG(quelt::kLogError, "processMountInfo",
                  "Unable to parse %s: it is no regular file", path);
    } else if (read.fault == Fault::TooLong) {
        QUELT_LOG(quelt::kLogError, "processMountInfo",
                  "Unable to parse %s: it is longer than %zu bytes", path,
                  quelt::kLongestMountInfo);
        error = EFBIG;
    } else {
        QUELT_LOG(quelt::kLogError, "processMountInfo", "Unable to parse %s", path);
        if (read.fault == Fault::Failed)
            error = read.error;
    }
    // After the record: the log function may change errno.
    errno = error;
}

void runReadingHook(MountTableWay way)
{
    const quelt::MountTableReadingHook hook = g_readingHook.load(std::memory_order_relaxed);
    if (hook != nullptr)
        hook(way);
}

// The records of the kernel's listing. None when it cannot serve (a call
// failed; errno is the caller's to set again), or, after the record, with
// EAGAIN and refused set, when it changed during every listing.
std::optional<quelt::MountRecords> byListing(quelt::CallArena &arena, const quelt::ArenaNeed &need,
                                             bool timed, bool &refused)
{
    const std::int64_t start = timed ? quelt::threadCpuNs() : 0;
    std::optional<quelt::KernelMountReading> reading = quelt::kernelMountRecords(arena, false, need);
    runReadingHook(MountTableWay::Kernel);
    if (!reading) {
        if (timed)
            quelt::wayFailed(MountTableWay::Kernel);
        return std::nullopt;
    }
    g_lastWay.store(MountTableWay::Kernel, std::memory_order_relaxed);
    if (!reading->settled) {
        refused = true;
        refuseUnsettled();
        return std::nullopt;
    }
    if (timed)
        quelt::costSeen(MountTableWay::Kernel, quelt::threadCpuNs() - start,
                        reading->records.size());
    return std::move(reading->records);
}

std::optional<quelt::MountRecords> byMountInfo(quelt::CallArena &arena,
                                               const quelt::ArenaNeed &need, bool timed)
{
    const std::int64_t start = timed ? quelt::threadCpuNs() : 0;
    std::optional<quelt::MountRecords> records = quelt::mountInfoRecords(arena, need);
    runReadingHook(MountTableWay::MountInfo);
    g_lastWay.store(MountTableWay::MountInfo, std::memory_order_relaxed);
    if (timed && records)
        quelt::costSeen(MountTableWay::MountInfo, quelt::threadCpuNs() - start, records->size());
    return records;
}

// The records the way given, mountinfo's where the listing cannot serve;
// with timed, what each reading cost is noted.
std::optional<quelt::MountRecords> recordsBy(MountTableWay way, quelt::CallArena &arena,
                                             const quelt::ArenaNeed &need, bool timed)
{
    if (way == MountTableWay::Kernel) {
        bool refused = false;
        std::optional<quelt::MountRecords> listed = byListing(arena, need, timed, refused);
        if (listed || refused)
            return listed;
    }
    return byMountInfo(arena, need, timed);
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
    return mountInfoRecordsAt(kMountInfo, arena, need);
}

std::optional<MountRecords> mountInfoRecordsAt(const char *path, CallArena &arena,
                                               const ArenaNeed &need)
{
    const MountInfoText read = readMountInfoText(path);
    if (read.fault == MountInfoText::Fault::None && !read.settled) {
        refuseUnsettled();
        return std::nullopt;
    }
    const char *text = read.text.data();
    if (read.fault != MountInfoText::Fault::None || read.size == 0 || text[read.size - 1] != '\n') {
        refuseUnread(read, path);
        return std::nullopt;
    }
    const auto lines = static_cast<std::size_t>(std::count(text, text + read.size, '\n'));
    arena.reserve(need.bytesFor(lines));
    MountRecords records(arena.resource());
    records.reserve(lines);
    if (!parseMountInfo(text, read.size, arena, records)) {
        refuseUnread(read, path);
        return std::nullopt;
    }
    return records;
}

std::optional<MountRecords> liveMountRecords(CallArena &arena, const ArenaNeed &need)
{
    const MountTableWay forced = g_forcedWay.load(std::memory_order_relaxed);
    if (forced != MountTableWay::Chosen)
        return recordsBy(forced, arena, need, false);
    // Asked first: where the root mount is no slave (the usual case) the
    // call costs nothing more than this.
    if (!rootMountIsSlave())
        return recordsBy(MountTableWay::MountInfo, arena, need, false);
    return recordsBy(cheaperWay(), arena, need, true);
}

void forceMountTableWay(MountTableWay way)
{
    g_forcedWay.store(way, std::memory_order_relaxed);
}

MountTableWay lastMountTableWay()
{
    return g_lastWay.load(std::memory_order_relaxed);
}

void setMountTableReadingHook(MountTableReadingHook hook)
{
    g_readingHook.store(hook, std::memory_order_relaxed);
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
