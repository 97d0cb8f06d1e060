// The engine against a plain reading of its rules: the longest from-prefix
// that begins the path wins and joins the rest with the slashes the path had
// there, the /tmproot rewrite comes before and the /var fold after. The
// input is lines: the path first, then pairs of lines, a from-prefix and its
// to-prefix.
#include <sys/stat.h>

#include <cstdint>
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "mounts/mapping_order.h"
#include "normalize/engine.h"
#include "normalize/prefix_rewrite.h"

namespace {

bool beginsWith(const std::string &text, const std::string &prefix)
{
    return text.compare(0, prefix.size(), prefix) == 0;
}

// The path is the from-prefix itself, goes on below it after a '/', or the
// from-prefix ends with '/' itself.
bool referenceMatches(const std::string &from, const std::string &path)
{
    if (path == from || beginsWith(path, from + "/"))
        return true;
    return !from.empty() && from.back() == '/' && beginsWith(path, from);
}

std::string referenceMap(const PathMap &mappings, const std::string &path)
{
    if (path.empty())
        return path;
    const PathMap::value_type *longest = nullptr;
    for (const auto &mapping : mappings) {
        if (referenceMatches(mapping.first, path) &&
            (longest == nullptr || mapping.first.size() > longest->first.size()))
            longest = &mapping;
    }
    if (longest == nullptr)
        return path;
    const std::string &from = longest->first;
    const std::string &to = longest->second;
    const std::string rest = path.substr(from.size());
    // As many slashes where the to-prefix meets the rest as the path had
    // where the from-prefix met it.
    const bool fromSlash = !from.empty() && from.back() == '/';
    const bool toSlash = !to.empty() && to.back() == '/';
    if (!rest.empty() && fromSlash && !toSlash)
        return to + "/" + rest;
    if (!fromSlash && toSlash && beginsWith(rest, "/"))
        return to + rest.substr(1);
    return to + rest;
}

// Whether the two names show one directory.
bool sameDirectory(const std::string &a, const std::string &b)
{
    struct stat first {}, second {};
    return stat(a.c_str(), &first) == 0 && stat(b.c_str(), &second) == 0 &&
           S_ISDIR(first.st_mode) && first.st_dev == second.st_dev &&
           first.st_ino == second.st_ino;
}

std::string referenceRewrite(const PathMap &mappings, const std::string &path)
{
    // Repeated separators read as one; /tmproot is /sysroot as a whole
    // first component; a /var alias folds where the top-level name shows
    // the same directory.
    std::string text;
    for (const char c : path)
        if (c != '/' || text.empty() || text.back() != '/')
            text += c;
    if (text == "/tmproot" || beginsWith(text, "/tmproot/"))
        text = "/sysroot" + text.substr(8);
    text = referenceMap(mappings, text);
    for (const std::string alias : {"/var/tmp", "/var/opt", "/var/srv", "/var/mnt"}) {
        if (beginsWith(text, alias + "/") && sameDirectory(alias, alias.substr(4)))
            return text.substr(4);
    }
    return text;
}

void requireLongestFirst(const std::vector<MountMapping> &list, const PathMap &mappings)
{
    quelt_fuzz::require(list.size() == mappings.size(), "the ordered list lost or gained entries");
    for (std::size_t i = 0; i < list.size(); ++i) {
        const auto found = mappings.find(list[i].first);
        quelt_fuzz::require(found != mappings.end() && found->second == list[i].second,
                            "the ordered list holds a mapping that the table lacks");
        quelt_fuzz::require(i == 0 || list[i - 1].first.size() > list[i].first.size() ||
                                (list[i - 1].first.size() == list[i].first.size() &&
                                 list[i - 1].first < list[i].first),
                            "the ordered list is not longest from-prefix first, then byte order");
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const std::vector<std::string> lines = quelt_fuzz::inputLines(data, size);
    const std::string &path = lines.front();
    PathMap mappings;
    for (std::size_t i = 1; i + 1 < lines.size(); i += 2)
        mappings[lines[i]] = lines[i + 1];

    const std::vector<MountMapping> list = quelt::orderMappings(mappings);
    requireLongestFirst(list, mappings);
    quelt_fuzz::requireEqual(checkBindMountPoint(list, path), referenceMap(mappings, path),
                             "checkBindMountPoint differs from the longest-prefix rule");
    quelt::CallArena arena;
    quelt::MappingList views(arena.resource());
    for (const auto &[from, to] : list)
        views.push_back(quelt::Mapping{from, to, {}});
    if (!quelt::bypassesMappings(path))
        quelt_fuzz::requireEqual(quelt::rewriteThroughMappings(quelt::MappingIndex(views), path),
                                 referenceRewrite(mappings, path),
                                 "the engine's rewrite differs from the reference");
    return 0;
}
