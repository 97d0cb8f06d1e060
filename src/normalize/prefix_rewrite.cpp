/*
 * Rewrites the front of a path, either by plain characters or by the first entry of a mapping list
 * that matches, so the list's order decides between nested prefixes; a path that nothing matches
 * comes back unchanged.
 */
#include "normalize/prefix_rewrite.h"

#include "base/path_prefix.h"

namespace quelt {

bool mappingMatches(std::string_view from, std::string_view path)
{
    return beginsAtSeparatorOrTrailing(path, from);
}

std::string appliedMapping(std::string_view from, std::string_view to, const std::string &path)
{
    // Needs a from that matched: substr throws std::out_of_range when from is longer than path.
    std::string_view rest = std::string_view(path).substr(from.size());
    // From "/a/" to "/b", "/a/x" becomes "/b/x"; from "/a" to "/", it becomes "/x".
    const bool fromSlashed = !from.empty() && from.back() == '/';
    const bool toSlashed = !to.empty() && to.back() == '/';
    std::string joined;
    joined.reserve(to.size() + rest.size() + 1);
    joined.append(to);
    // As many slashes where the to-prefix meets the rest as the path had
    // where the from-prefix met it.
    if (fromSlashed && !toSlashed && !rest.empty())
        joined += '/';
    else if (!fromSlashed && toSlashed && beginsWith(rest, "/"))
        rest.remove_prefix(1);
    return joined.append(rest);
}

} // namespace quelt

std::string replaceBeginString(const std::string &text, const std::string &from,
                               const std::string &to)
{
    if (text.empty())
        return {};
    // An empty from would otherwise put to in front of the text.
    if (from.empty() || !quelt::beginsWith(text, from))
        return text;
    return to + text.substr(from.size());
}

std::string checkBindMountPoint(const std::vector<MountMapping> &mappings,
                                const std::string &path)
{
    if (path.empty())
        return {};
    for (const auto &[from, to] : mappings) {
        if (quelt::mappingMatches(from, path))
            return quelt::appliedMapping(from, to, path);
    }
    return path;
}
