#include "mounts/directory_listing.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include "base/c_resources.h"

namespace quelt {

void DirectoryListing::readUntil(std::size_t entries, int dirfd, std::vector<char> &buffer,
                                 std::size_t &systemCalls, Visit visit, void *context)
{
    // Opened for each stretch and placed where the last one ended, so that
    // no descriptor is held between them. Opening "." needs the right to
    // search the directory, as every lookup below it does: where names
    // cannot be looked up, nothing is listed either.
    ++systemCalls;
    const Fd directory(openat(dirfd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!directory.valid()) {
        complete_ = true;
        return;
    }
    if (offset_ != 0) {
        ++systemCalls;
        if (lseek(directory.get(), offset_, SEEK_SET) < 0) {
            complete_ = true;
            return;
        }
    }
    while (entries_ < entries) {
        ++systemCalls;
        const ssize_t length = getdents64(directory.get(), buffer.data(), buffer.size());
        if (length <= 0) {
            complete_ = true;
            return;
        }
        for (ssize_t at = 0; at < length;) {
            const auto *entry = reinterpret_cast<const dirent64 *>(buffer.data() + at);
            const std::string_view name(entry->d_name);
            if (entry->d_type == DT_DIR && name != "." && name != "..")
                visit(context, name);
            offset_ = entry->d_off;
            ++entries_;
            at += entry->d_reclen;
        }
    }
}

} // namespace quelt
