/*
 * Joins a mount entry's source and root into one path: getFullSource reads and trims both, and
 * joinSource settles the slash between them.
 */
#include "mounts/full_source.h"

#include <libmount/libmount.h>

#include "base/path_text.h"

namespace quelt {

void joinSource(std::string_view source, std::string_view root, std::string &out)
{
    if (source.empty() || root.empty()) {
        out.assign(source.empty() ? root : source);
        return;
    }
    // Exactly one '/' between the two; only one of two meeting slashes goes.
    const bool sourceSlash = source.back() == '/';
    const bool rootSlash = root.front() == '/';
    out.assign(source);
    // /a/ and /b give /a/b, as do /a and b.
    if (sourceSlash && rootSlash)
        root.remove_prefix(1);
    else if (!sourceSlash && !rootSlash)
        out += '/';
    out.append(root);
}

} // namespace quelt

std::string getFullSource(struct libmnt_fs *fs)
{
    if (fs == nullptr)
        return {};
    const char *rawSource = mnt_fs_get_source(fs);
    const char *rawRoot = mnt_fs_get_root(fs);
    // A null side empties the whole result, whereas one that is merely empty leaves the other
    // standing.
    if (rawSource == nullptr || rawRoot == nullptr)
        return {};
    std::string joined;
    quelt::joinSource(quelt::trimmedView(rawSource), quelt::trimmedView(rawRoot), joined);
    return joined;
}
