// Reading the mount table of the calling process, /proc/self/mountinfo,
// line by line into the few fields the file utilities judge mounts by.
#ifndef QUELT_FILEUTIL_MOUNTINFO_LINES_H
#define QUELT_FILEUTIL_MOUNTINFO_LINES_H

#include <cerrno>
#include <string>
#include <sys/types.h>
#include <vector>

#include "base/c_resources.h"

namespace fileutil {

// One mount as its line shows it, the octal escapes of its texts decoded.
struct MountLine {
    dev_t device = 0;        // the file system's device number (maj:min)
    std::string mountPoint;  // as the table writes it, nothing resolved
    std::string type;        // the file-system type
    std::vector<std::string> superOptions; // split at ',', then decoded
};

// Calls visit(line) for every well-formed line of the table in its order
// until visit returns false. False with errno set when the table cannot be
// opened or read. May throw std::bad_alloc.
template <typename Visit>
bool forEachMountLine(Visit &&visit);

// The parts of forEachMountLine() that need no template.
class MountTableReader {
public:
    MountTableReader();
    ~MountTableReader();
    MountTableReader(const MountTableReader &) = delete;
    MountTableReader &operator=(const MountTableReader &) = delete;

    bool opened() const { return table_ != nullptr; }
    // The next well-formed line into line; false at the end (errno 0) or
    // on a read error (errno set).
    bool next(MountLine &line);

private:
    quelt::FileStream table_;
    char *text_ = nullptr;
    size_t capacity_ = 0;
};

template <typename Visit>
bool forEachMountLine(Visit &&visit)
{
    MountTableReader reader;
    if (!reader.opened())
        return false;
    MountLine line;
    while (reader.next(line)) {
        if (!visit(static_cast<const MountLine &>(line)))
            return true;
    }
    return errno == 0;
}

} // namespace fileutil

#endif
