// Mount records as lines that tests compare and print: id, parent,
// device, root, mount point and type.
#ifndef QUELT_TEST_RECORD_LINES_H
#define QUELT_TEST_RECORD_LINES_H

#include <sys/sysmacros.h>

#include <string>
#include <vector>

#include "mounts/mount_records.h"

namespace quelt_test {

inline std::vector<std::string> recordLines(const quelt::MountRecords &records)
{
    std::vector<std::string> lines;
    for (const quelt::MountRecord &r : records)
        lines.push_back(std::to_string(r.id) + " " + std::to_string(r.parent) + " " +
                        std::to_string(major(r.device)) + ":" + std::to_string(minor(r.device)) +
                        " [" + std::string(r.root) + "] [" + std::string(r.mountPoint) + "] " +
                        std::string(r.type));
    return lines;
}

} // namespace quelt_test

#endif
