#include "normalize/engine.h"

#include "normalize/mapping_index.h"

namespace {

// Whether the mapping's from-prefix begins the path: the whole path, up to
// a separator, or a from-prefix that itself ends with one.
bool matches(std::string_view from, const std::string &path)
{
    if (path.size() < from.size() || path.compare(0, from.size(), from) != 0)
        return false;
    return path.size() == from.size() || path[from.size()] == '/' ||
           (!from.empty() && from.back() == '/');
}

// to-prefix followed by the rest of the path. A to-prefix "/" and a rest
// that starts with "/" would make "//": the join adds no second slash.
std::string join(std::string_view to, const std::string &path, size_t restBegin)
{
    if (to == "/" && restBegin < path.size() && path[restBegin] == '/')
        return path.substr(restBegin);
    std::string joined;
    joined.reserve(to.size() + path.size() - restBegin);
    return joined.append(to).append(path, restBegin);
}

// The index of the first mapping of the list that matches the path.
template <typename Mappings>
size_t firstMatch(const Mappings &mappings, const std::string &path)
{
    for (size_t i = 0; i < mappings.size(); ++i) {
        if (matches(mappings[i].first, path))
            return i;
    }
    return quelt::kNoMapping;
}

template <typename Mappings>
std::string applyFirstMatch(const Mappings &mappings, const std::string &path)
{
    if (path.empty())
        return {};
    const size_t found = firstMatch(mappings, path);
    if (found == quelt::kNoMapping)
        return path;
    return join(mappings[found].second, path, mappings[found].first.size());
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
    return applyFirstMatch(mappings, path);
}

namespace quelt {

size_t findMapping(const std::vector<MountMapping> &mappings, const std::string &path)
{
    return firstMatch(mappings, path);
}

std::string applyMapping(const MountMapping &mapping, const std::string &path)
{
    return join(mapping.second, path, mapping.first.size());
}

std::string checkBindMountPoint(const ViewPairs &mappings, const std::string &path)
{
    return applyFirstMatch(mappings, path);
}

std::string checkBindMountPoint(const MappingIndex &index, const std::string &path)
{
    if (path.empty())
        return {};
    const ViewMapping *mapping = index.firstMatch(path);
    if (mapping == nullptr)
        return path;
    return join(mapping->second, path, mapping->first.size());
}

} // namespace quelt
