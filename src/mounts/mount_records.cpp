/*
 * Turns a parsed libmount table into plain records whose texts are copied into the arena, so that
 * they do not point into libmount's entries. One function sizes a new vector and hands it to the
 * other, which walks the table and appends.
 */
#include "mounts/mount_records.h"

#include <libmount/libmount.h>

#include <new>

#include "base/libmount_objects.h"

namespace quelt {

MountRecords recordsOf(struct libmnt_table *table, CallArena &arena)
{
    MountRecords records(arena.resource());
    const int count = mnt_table_get_nents(table);
    // A negative count cast to size_t would ask for an enormous reserve, so it becomes zero.
    // Entries skipped below only leave spare room.
    records.reserve(count > 0 ? static_cast<std::size_t>(count) : 0);
    appendRecordsOf(table, arena, records);
    return records;
}

void appendRecordsOf(struct libmnt_table *table, CallArena &arena, MountRecords &records)
{
    MountIterHolder iter(mnt_new_iter(MNT_ITER_FORWARD));
    if (!iter)
        throw std::bad_alloc();
    libmnt_fs *fs = nullptr;
    // An error ends the reading like the end of the table does.
    while (mnt_table_next_fs(table, iter.get(), &fs) == 0) {
        const char *target = mnt_fs_get_target(fs);
        // An entry without a mount point is dropped, which keeps mountPoint non-empty in each
        // record added here.
        if (target == nullptr || *target == '\0')
            continue;
        const char *root = mnt_fs_get_root(fs);
        const char *type = mnt_fs_get_fstype(fs);
        records.push_back({mnt_fs_get_id(fs), mnt_fs_get_parent_id(fs), mnt_fs_get_devno(fs),
                           root == nullptr ? std::string_view() : arena.copy(root),
                           arena.copy(target),
                           type == nullptr ? std::string_view() : arena.copy(type)});
    }
}

} // namespace quelt
