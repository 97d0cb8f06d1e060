// The listing of one directory, read a piece at a time. A name it lists as
// a directory is one that readlink() answers with EINVAL: it exists, and
// whatever is mounted on it has a directory at its root (the kernel mounts
// a directory only on a directory), so it is no link. Names listed with
// another type, or not at all, tell nothing and are asked one by one.
#ifndef QUELT_MOUNTS_DIRECTORY_LISTING_H
#define QUELT_MOUNTS_DIRECTORY_LISTING_H

#include <sys/types.h>

#include <cstddef>
#include <string_view>
#include <vector>

namespace quelt {

class DirectoryListing {
public:
    // Called with each name listed as a directory.
    using Visit = void (*)(void *context, std::string_view name);

    // Read to its end, or not readable (no permission, no descriptor).
    bool complete() const { return complete_; }
    std::size_t entriesRead() const { return entries_; }

    // Reads on in the listing of the directory that dirfd (an O_PATH
    // descriptor) names, until at least `entries` entries have been read
    // or the listing ends, through buffer; counts its system calls.
    void readUntil(std::size_t entries, int dirfd, std::vector<char> &buffer,
                   std::size_t &systemCalls, Visit visit, void *context);

private:
    off_t offset_ = 0;  // where the next piece begins
    std::size_t entries_ = 0;
    bool complete_ = false;
};

} // namespace quelt

#endif
