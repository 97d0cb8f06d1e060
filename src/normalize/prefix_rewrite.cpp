#include "normalize/engine.h"

namespace {

// Whether the mapping's from-prefix begins the path: the whole path, up to
// a separator, or a from-prefix that itself ends with one.
bool matches(const std::string &from, const std::string &path)
{
    if (path.size() < from.size() || path.compare(0, from.size(), from) != 0)
        return false;
    return path.size() == from.size() || path[from.size()] == '/' ||
           (!from.empty() && from.back() == '/');
}

// to-prefix followed by the rest of the path. A to-prefix "/" and a rest
// that starts with "/" would make "//": the join adds no second slash.
std::string join(const std::string &to, const std::string &path, size_t restBegin)
{
    if (to == "/" && restBegin < path.size() && path[restBegin] == '/')
        return path.substr(restBegin);
    return to + path.substr(restBegin);
}

} // namespace

std::string replaceBeginString(const std::string &text, const std::string &from,
                               const std::string &to)
{
    if (text.empty())
        return {};
    if (from.empty() || from.size() > text.size())
        return text;
    if (text.compare(0, from.size(), from) == 0)
        return to + text.substr(from.size());
    return text;
}

std::string checkBindMountPoint(const std::vector<MountMapping> &mappings,
                                const std::string &path)
{
    if (path.empty())
        return {};
    const size_t found = quelt::findMapping(mappings, path);
    return found == quelt::kNoMapping ? path : quelt::applyMapping(mappings[found], path);
}

namespace quelt {

size_t findMapping(const std::vector<MountMapping> &mappings, const std::string &path)
{
    for (size_t i = 0; i < mappings.size(); ++i) {
        if (matches(mappings[i].first, path))
            return i;
    }
    return kNoMapping;
}

std::string applyMapping(const MountMapping &mapping, const std::string &path)
{
    return join(mapping.second, path, mapping.first.size());
}

} // namespace quelt
