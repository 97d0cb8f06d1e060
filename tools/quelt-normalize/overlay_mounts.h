// The overlay mounted at a directory, as the live mount table shows it.
#ifndef QUELT_TOOLS_OVERLAY_MOUNTS_H
#define QUELT_TOOLS_OVERLAY_MOUNTS_H

#include <string>
#include <vector>

namespace quelt_tool {

struct MountAt {
    bool found = false;   // something is mounted there
    std::string type;     // its file system type
    std::vector<std::string> lower;  // an overlay's lowerdir, top first
    std::string upper;               // its upperdir, if any
};

// What is mounted at dir last (the mount that shows), from
// /proc/self/mountinfo.
MountAt mountAt(const std::string &dir);

} // namespace quelt_tool

#endif
