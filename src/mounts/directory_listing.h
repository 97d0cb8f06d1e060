// The subdirectories of one directory as its listing names them, read a
// piece at a time. A name listed as a directory is one that readlink()
// answers with EINVAL: it exists, and whatever is mounted on it has a
// directory at its root (the kernel mounts a directory only on a
// directory), so it is no link. Names listed with another type, or not at
// all, tell nothing and are asked one by one.
#ifndef QUELT_MOUNTS_DIRECTORY_LISTING_H
#define QUELT_MOUNTS_DIRECTORY_LISTING_H

#include <sys/types.h>

#include <cstddef>
#include <memory_resource>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "base/call_arena.h"

namespace quelt {

class DirectoryListing {
public:
    explicit DirectoryListing(CallArena &arena);

    bool listsDirectory(std::string_view name) const { return directories_.count(name) != 0; }
    // Read to its end, or not readable (no permission, no descriptor).
    bool complete() const { return complete_; }
    std::size_t entriesRead() const { return entries_; }

    // Reads the next piece of the listing of the directory that dirfd (an
    // O_PATH descriptor) names, into buffer; counts its system calls.
    void readMore(int dirfd, std::vector<char> &buffer, std::size_t &systemCalls);

private:
    CallArena &arena_;
    std::pmr::unordered_set<std::string_view> directories_;
    off_t offset_ = 0;  // where the next piece begins
    std::size_t entries_ = 0;
    bool complete_ = false;
};

} // namespace quelt

#endif
