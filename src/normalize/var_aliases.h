// The /var aliases of an image-based system: /tmp, /opt, /srv and /mnt,
// which its top level may show as links to var/tmp, var/opt, ...
#ifndef QUELT_NORMALIZE_VAR_ALIASES_H
#define QUELT_NORMALIZE_VAR_ALIASES_H

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace quelt {

// The /var fold: a leading /var/tmp/, /var/opt/, /var/srv/ or /var/mnt/
// loses its "/var" only where the top-level name shows the same directory
// (a link to it; same device and inode): on such a system /tmp is often a
// file system of its own, and /var/tmp/x no file there. Each alias is
// asked of the file system once, when a path first needs it, so that the
// paths of one call share the answer.
// The names are those below root (another process's root, as
// /proc/PID/root; empty: the caller's own), resolved as inside it.
class VarAliases {
public:
    explicit VarAliases(std::string root = {}) : root_(std::move(root)) {}

    std::string folded(std::string path);

    // The path below /var that shows what a path below a top-level name
    // (/opt/tools) shows, where that name is the alias's directory; none
    // elsewhere.
    std::optional<std::string> underVar(std::string_view path);

private:
    static const char *const kAliases[];
    bool sameDirectory(const char *a, const char *b) const;
    bool shown(std::size_t alias);

    std::string root_;
    signed char shown_[4] = {-1, -1, -1, -1};  // -1: not asked yet
};

} // namespace quelt

#endif
