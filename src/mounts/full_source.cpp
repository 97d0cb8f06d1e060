#include "mounts/full_source.h"

#include <libmount/libmount.h>

#include <string_view>

#include "base/path_text.h"

namespace {

// The source and the root as they are given, joined by exactly one '/'.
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

} // namespace

std::string getFullSource(struct libmnt_fs *fs)
{
    if (fs == nullptr)
        return {};
    const char *rawSource = mnt_fs_get_source(fs);
    const char *rawRoot = mnt_fs_get_root(fs);
    if (rawSource == nullptr || rawRoot == nullptr)
        return {};
    std::string joined;
    joinSource(quelt::trimmedView(rawSource), quelt::trimmedView(rawRoot), joined);
    return joined;
}
