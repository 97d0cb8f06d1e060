#include "normalize/engine.h"

#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

#include "base/path_prefix.h"
#include "normalize/mapping_pipeline.h"
#include "normalize/prefix_rewrite.h"

namespace quelt {

namespace {

constexpr size_t kLongestMappedPath = 4096;

// The /var directories that an image-based system shows at the top level
// as well, through links such as /opt -> var/opt.
// The status of path (absolute) as seen inside the directory root: links
// on the way resolve below it, as they would for a process chrooted there.
bool statInRoot(int root, const char *path, struct stat &status)
{
    struct open_how how {};
    how.flags = O_PATH | O_CLOEXEC;
    how.resolve = RESOLVE_IN_ROOT;
    const int fd = static_cast<int>(syscall(SYS_openat2, root, path + 1, &how, sizeof how));
    if (fd < 0)
        return false;
    const bool known = fstat(fd, &status) == 0;
    close(fd);
    return known;
}


// /tmproot is another name of /sysroot, as a whole first component only.
std::string underSysroot(const std::string &path)
{
    if (beginsAtSeparator(path, "/tmproot"))
        return "/sysroot" + path.substr(8);
    return path;
}

// Repeated separators read as one: nothing else of the text changes.
std::string singleSeparators(const std::string &path)
{
    std::string single;
    single.reserve(path.size());
    for (const char c : path) {
        if (c != '/' || single.empty() || single.back() != '/')
            single.push_back(c);
    }
    return single;
}


std::string mappedBy(const Mapping *mapping, const std::string &path)
{
    return mapping == nullptr ? path : appliedMapping(mapping->from, mapping->to, path);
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

std::string VarAliases::folded(std::string path)
{
    for (std::size_t i = 0; i < 4; ++i) {
        const char *alias = kAliases[i];
        if (!beginsAtSeparator(path, alias) || path.size() == std::char_traits<char>::length(alias))
            continue;
        if (shown_[i] < 0)
            shown_[i] = sameDirectory(alias, alias + 4) ? 1 : 0;
        return shown_[i] == 1 ? path.substr(4) : path;  // "/var" dropped, its '/' kept
    }
    return path;
}

std::string lookedUpAs(const std::string &path)
{
    if (path.find("//") == std::string::npos)
        return underSysroot(path);
    return underSysroot(singleSeparators(path));
}

bool bypassesMappings(const std::string &path)
{
    return path.empty() || path[0] != '/' || path == "/" || path.size() > kLongestMappedPath;
}

std::string rewriteThroughMappings(const MappingIndex &mappings, const std::string &path)
{
    const std::string start = lookedUpAs(path);
    return VarAliases().folded(mappedBy(mappings.firstMatch(start), start));
}

std::string rewriteThroughLookup(const MappingLookup &lookup, const std::string &path,
                                 VarAliases &aliases)
{
    const std::string start = lookedUpAs(path);
    const std::optional<Mapping> mapping = lookup.mappingFor(start);
    return aliases.folded(mappedBy(mapping ? &*mapping : nullptr, start));
}

EngineTrace traceRewrite(const MappingIndex &mappings, const std::string &path,
                         const std::string &aliasRoot)
{
    EngineTrace trace;
    trace.underSysroot = lookedUpAs(path);
    trace.mapping = mappings.firstMatch(trace.underSysroot);
    trace.mapped = mappedBy(trace.mapping, trace.underSysroot);
    trace.result = VarAliases(aliasRoot).folded(trace.mapped);
    return trace;
}

} // namespace quelt

namespace quelt {

std::optional<std::string> normalizedPath(const std::string &path)
{
    // Decided before the mapping list is fetched: these cost no reading of
    // the mount table or the configuration.
    if (bypassesMappings(path))
        return path;
    // The table lives in the call's arena; only the result is new memory.
    // One path needs only the longest from-prefix that matches it, not the
    // whole list in order.
    // The table is built for the path the mappings are looked up with.
    CallArena arena;
    const std::optional<MappingLookup> lookup = MappingLookup::read(arena);
    if (!lookup)
        return std::nullopt;
    VarAliases aliases;
    return rewriteThroughLookup(*lookup, path, aliases);
}

} // namespace quelt

std::string _pathNormalize(const std::string &path)
{
    std::optional<std::string> normalized = quelt::normalizedPath(path);
    if (!normalized)
        throw quelt::MountTableUnread(errno);
    return std::move(*normalized);
}
