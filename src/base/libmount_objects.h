// Owning holders for libmount objects, so that a table, an iterator or a
// file-system entry is released on every way out of a scope, exceptions
// included.
#ifndef QUELT_BASE_LIBMOUNT_OBJECTS_H
#define QUELT_BASE_LIBMOUNT_OBJECTS_H

#include <libmount/libmount.h>

#include <memory>

namespace quelt {

struct MountTableRelease {
    void operator()(libmnt_table *table) const { mnt_free_table(table); }
};

struct MountIterRelease {
    void operator()(libmnt_iter *iter) const { mnt_free_iter(iter); }
};

struct MountFsRelease {
    void operator()(libmnt_fs *fs) const { mnt_unref_fs(fs); }
};

using MountTableHolder = std::unique_ptr<libmnt_table, MountTableRelease>;
using MountIterHolder = std::unique_ptr<libmnt_iter, MountIterRelease>;
using MountFsHolder = std::unique_ptr<libmnt_fs, MountFsRelease>;

} // namespace quelt

#endif
