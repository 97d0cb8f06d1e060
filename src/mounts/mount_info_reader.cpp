// The live mount table of the calling process.
#include "mounts/libmount_holders.h"
#include "mounts/mount_table.h"
#include "normalize/log_sink.h"

// Parses /proc/self/mountinfo with libmount and lets mountsFromTable resolve the entries; a failed
// allocation or parse is logged and yields an empty map.
PathMap processMountInfo()
{
    quelt::MountTableHolder table(mnt_new_table());
    if (!table) {
        QUELT_LOG(quelt::kLogError, "processMountInfo",
                  "The libmount table cannot be initialized");
        return {};
    }
    if (mnt_table_parse_file(table.get(), "/proc/self/mountinfo") != 0) {
        QUELT_LOG(quelt::kLogError, "processMountInfo", "Unable to parse /proc/self/mountinfo");
        return {};
    }
    // The map holds its own strings, so it outlives the table.
    return mountsFromTable(table.get());
}
