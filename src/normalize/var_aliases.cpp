/*
 * Finds out whether a /var directory and its top-level name are one directory, and moves paths
 * between the two spellings on that ground. Both directions share one cache per object, so an
 * answer once stored holds for the object's life, even if a link or mount changes. The cache is
 * filled without a lock, so threads need an object each or a lock of their own.
 */
#include "normalize/var_aliases.h"

#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include "base/path_prefix.h"

namespace quelt {

namespace {

// The status of path (absolute) as seen inside the directory root: links
// on the way resolve below it, as they would for a process chrooted there.
bool statInRoot(int root, const char *path, struct stat &status)
{
    struct open_how how {};
    how.flags = O_PATH | O_CLOEXEC;
    how.resolve = RESOLVE_IN_ROOT;
    // A kernel without openat2 fails here; that counts as not the same directory, and paths keep
    // their spelling.
    const int fd = static_cast<int>(syscall(SYS_openat2, root, path + 1, &how, sizeof how));
    if (fd < 0)
        return false;
    const bool known = fstat(fd, &status) == 0;
    close(fd);
    return known;
}


} // namespace

const char *const VarAliases::kAliases[] = {"/var/tmp", "/var/opt", "/var/srv", "/var/mnt"};

bool VarAliases::sameDirectory(const char *a, const char *b) const
{
    struct stat first {}, second {};
    bool known = false;
    if (root_.empty()) {
        known = stat(a, &first) == 0 && stat(b, &second) == 0;
    } else {
        const int root = open(root_.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
        if (root < 0)
            return false;
        known = statInRoot(root, a, first) && statInRoot(root, b, second);
        close(root);
    }
    return known && S_ISDIR(first.st_mode) && first.st_dev == second.st_dev &&
           first.st_ino == second.st_ino;
}

bool VarAliases::shown(std::size_t alias)
{
    // Skipping 4 characters turns "/var/tmp" into "/tmp". A failed lookup is stored as 0 too and
    // not retried.
    if (shown_[alias] < 0)
        shown_[alias] = sameDirectory(kAliases[alias], kAliases[alias] + 4) ? 1 : 0;
    return shown_[alias] == 1;
}

std::string VarAliases::folded(std::string path)
{
    for (std::size_t i = 0; i < 4; ++i) {
        const char *alias = kAliases[i];
        // The bare "/var/tmp" stays as it is; "/var/tmp/x" can become "/tmp/x".
        if (!beginsAtSeparator(path, alias) || path.size() == std::char_traits<char>::length(alias))
            continue;
        return shown(i) ? path.substr(4) : path;  // "/var" dropped, its '/' kept
    }
    return path;
}

std::optional<std::string> VarAliases::underVar(std::string_view path)
{
    for (std::size_t i = 0; i < 4; ++i) {
        const char *top = kAliases[i] + 4;
        if (beginsAtSeparator(path, top) && shown(i))
            return "/var" + std::string(path);
    }
    return std::nullopt;
}


} // namespace quelt
