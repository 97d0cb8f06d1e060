#include "mounts/mount_info.h"

#include <libmount/libmount.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <new>
#include <utility>

#include "base/c_resources.h"
#include "base/libmount_objects.h"
#include "base/log_sink.h"
#include "mounts/kernel_mounts.h"
#include "mounts/mount_info_text.h"
#include "mounts/mounts_from_table.h"

namespace {

constexpr char kMountInfo[] = "/proc/self/mountinfo";

std::atomic<quelt::MountTableWay> g_forcedWay{quelt::MountTableWay::Chosen};
thread_local quelt::MountTableWay t_lastWay = quelt::MountTableWay::Chosen;

void logUnsettled()
{
    QUELT_LOG(quelt::kLogWarning, "processMountInfo",
              "The mount table kept changing while it was read; its last reading is used");
}

// The lines libmount could not parse. libmount skips such a line, also one
// that it had no memory for, and ends the table early when it has no
// memory for the next entry, reporting success either way. Memory
// exhaustion stops the parsing and is raised like everywhere else.
struct ParseFaults {
    int badLines = 0;
};

int countBadLine(libmnt_table *table, const char *, int)
{
    if (errno == ENOMEM)
        return -ENOMEM;
    static_cast<ParseFaults *>(mnt_table_get_userdata(table))->badLines++;
    return 1;
}

// The text as a libmount table; none when any line of it is no mount.
quelt::MountTableHolder parsedTable(char *text, std::size_t size, const char *path)
{
    quelt::MountTableHolder table(mnt_new_table());
    if (!table) {
        QUELT_LOG(quelt::kLogError, "processMountInfo",
                  "The libmount table cannot be initialized");
        // Only memory exhaustion gets here.
        throw std::bad_alloc();
    }
    // A stream buffer of its own would be an allocation of a size that the
    // allocator keeps no cache for: it would merge every small chunk freed
    // since (the last call's libmount entries) before serving it. Declared
    // before the stream, so that it outlives it.
    char buffer[4096];
    const quelt::FileStream stream(fmemopen(text, size, "r"));
    if (!stream)
        throw std::bad_alloc();
    setvbuf(stream.get(), buffer, _IOFBF, sizeof buffer);
    ParseFaults faults;
    mnt_table_set_userdata(table.get(), &faults);
    mnt_table_set_parser_errcb(table.get(), countBadLine);
    errno = 0;
    const int parsed = mnt_table_parse_stream(table.get(), stream.get(), path);
    mnt_table_set_userdata(table.get(), nullptr);
    if (parsed == -ENOMEM || errno == ENOMEM)
        throw std::bad_alloc();
    if (parsed != 0 || faults.badLines > 0 || mnt_table_is_empty(table.get()))
        table.reset();
    return table;
}

// The table of the file at path, or none after a log record and with
// errno set when it cannot be read: it cannot be opened or read (that
// error), or it reads as empty (a running system always has a mount), cut short (its last line
// unended) or as something that is no mount table (EIO).
quelt::MountTableHolder tableAt(const char *path)
{
    quelt::MountInfoText read = quelt::readMountInfoText(path);
    quelt::MountTableHolder table;
    if (read.error == 0 && read.size > 0 && read.text.data()[read.size - 1] == '\n')
        table = parsedTable(read.text.data(), read.size, path);
    if (!table) {
        QUELT_LOG(quelt::kLogError, "processMountInfo", "Unable to parse %s", path);
        // After the record: the log function may change errno.
        errno = read.error != 0 ? read.error : EIO;
        return table;
    }
    if (!read.settled)
        logUnsettled();
    return table;
}

} // namespace

namespace quelt {

std::optional<MountRecords> mountInfoRecords(CallArena &arena, const ArenaNeed &need)
{
    return mountInfoRecordsAt(kMountInfo, arena, need);
}

std::optional<MountRecords> mountInfoRecordsAt(const char *path, CallArena &arena,
                                               const ArenaNeed &need)
{
    MountTableHolder table = tableAt(path);
    if (!table)
        return std::nullopt;
    arena.reserve(need.bytesFor(static_cast<std::size_t>(mnt_table_get_nents(table.get()))));
    std::optional<MountRecords> records = recordsOf(table.get(), arena);
    arena.releaseAfterBlocks(std::move(table));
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
            if (!reading->settled)
                logUnsettled();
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
