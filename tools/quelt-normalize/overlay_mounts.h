// The overlay mounted at a directory, as the live mount table shows it.
#ifndef QUELT_TOOLS_OVERLAY_MOUNTS_H
#define QUELT_TOOLS_OVERLAY_MOUNTS_H

#include <libmount.h>

#include <memory>
#include <string>
#include <vector>

namespace quelt_tool {

struct MountAt {
    bool found = false;   // something is mounted there
    std::string type;     // its file system type
    std::vector<std::string> lower;  // an overlay's lowerdir, top first
    std::string upper;               // its upperdir, if any
};

// /proc/self/mountinfo, read once for all the directories asked about;
// nothing is mounted anywhere when it cannot be read.
class LiveMounts {
public:
    LiveMounts();

    // 0 when the table was read; otherwise why not, as an errno (EIO for
    // a table that reads as empty or as no mount table).
    int error() const { return error_; }

    // What is mounted at dir last (the mount that shows).
    MountAt at(const std::string &dir) const;

private:
    struct TableRelease {
        void operator()(libmnt_table *table) const { mnt_unref_table(table); }
    };
    std::unique_ptr<libmnt_table, TableRelease> table_;
    int error_ = 0;
};

} // namespace quelt_tool

#endif
