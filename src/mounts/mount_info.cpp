#include "mounts/mount_info.h"

#include <libmount/libmount.h>

#include <cerrno>
#include <new>

#include "base/libmount_objects.h"
#include "base/log_sink.h"
#include "mounts/mounts_from_table.h"
#include "mounts/mount_mappings.h"

namespace {

// libmount skips a line that it cannot parse, also one that it had no
// memory for, and ends the table early when it has no memory for the next
// entry, reporting success either way. A table cut short maps paths
// wrongly, so a line lost to memory exhaustion stops the parsing, and
// exhaustion is raised like everywhere else; other bad lines are skipped
// as libmount does by default.
int stopOnExhaustion(libmnt_table *, const char *, int)
{
    return errno == ENOMEM ? -ENOMEM : 1;
}

// The parsed table, or none after a log record when it cannot be read.
quelt::MountTableHolder parsedMountInfo()
{
    quelt::MountTableHolder table(mnt_new_table());
    if (!table) {
        QUELT_LOG(quelt::kLogError, "processMountInfo",
                  "The libmount table cannot be initialized");
        // Only memory exhaustion gets here; an empty table would map
        // nothing and hand out paths as if no mount were there.
        throw std::bad_alloc();
    }
    mnt_table_set_parser_errcb(table.get(), stopOnExhaustion);
    errno = 0;
    const int parsed = mnt_table_parse_file(table.get(), "/proc/self/mountinfo");
    if (parsed == -ENOMEM || errno == ENOMEM)
        throw std::bad_alloc();
    if (parsed != 0) {
        QUELT_LOG(quelt::kLogError, "processMountInfo", "Unable to parse /proc/self/mountinfo");
        table.reset();
    }
    return table;
}

} // namespace

namespace quelt {

ViewMap liveMounts(CallArena &arena)
{
    const MountTableHolder table = parsedMountInfo();
    if (!table)
        return ViewMap(arena.resource());
    return mountsOf(table.get(), arena);
}

MountMappings liveMountMappings(CallArena &arena)
{
    const MountTableHolder table = parsedMountInfo();
    if (!table)
        return MountMappings(arena);
    return mountMappingsOf(table.get(), arena);
}

} // namespace quelt

PathMap processMountInfo()
{
    quelt::CallArena arena;
    return quelt::copiedOut(quelt::liveMounts(arena));
}
