#include "normalize/prefix_rewrite.h"

#include "base/path_prefix.h"

namespace quelt {

bool mappingMatches(std::string_view from, std::string_view path)
{
    return beginsAtSeparator(path, from) ||
           (!from.empty() && from.back() == '/' && beginsWith(path, from));
}

std::string appliedMapping(std::string_view from, std::string_view to, const std::string &path)
{
    const size_t restBegin = from.size();
    if (to == "/" && restBegin < path.size() && path[restBegin] == '/')
        return path.substr(restBegin);
    std::string joined;
    joined.reserve(to.size() + path.size() - restBegin);
    return joined.append(to).append(path, restBegin);
}

} // namespace quelt

std::string replaceBeginString(const std::string &text, const std::string &from,
                               const std::string &to)
{
    if (text.empty())
        return {};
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
