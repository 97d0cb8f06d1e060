#include "fileutil/protected_dirs.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <linux/magic.h>
#include <string>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <utility>

#include "base/c_resources.h"
#include "fileutil/dir_entries.h"

namespace fileutil {

namespace {

bool isProcessNumber(const char *name)
{
    if (*name == '\0')
        return false;
    for (; *name != '\0'; ++name) {
        if (!std::isdigit(static_cast<unsigned char>(*name)))
            return false;
    }
    return true;
}

} // namespace

void ProtectedDirectories::add(const ObjectId &id)
{
    if (!contains(id))
        ids_.push_back(id);
}

bool ProtectedDirectories::contains(const ObjectId &id) const
{
    return std::find(ids_.begin(), ids_.end(), id) != ids_.end();
}

namespace {

// The longest way up climb() writes as one path: "../" repeated. Past it,
// the climb goes on from a descriptor of the directory reached.
constexpr size_t kLongestClimb = 4000;

// Calls visit(id) for the directory that path names relative to dirFd (the
// directory dirFd itself for an empty path) and for each directory above
// it, found by "..", until visit returns false or the climb meets a
// directory that is its own parent. However deep the start lies, the climb
// goes to the top: up to some 1,300 levels it opens no descriptor, above
// them it holds one of the last directory it could name. False when a step
// cannot be examined or opened.
template <typename Visit>
bool climb(int dirFd, std::string path, Visit &&visit)
{
    quelt::Fd anchor; // the directory the way up continues from, once held
    int from = dirFd;
    ObjectId previous;
    for (bool first = true;; first = false) {
        struct stat st;
        const int examined =
            path.empty() ? fstat(from, &st) : fstatat(from, path.c_str(), &st, 0);
        if (examined != 0)
            return false;
        const ObjectId id = objectIdOf(st);
        if ((!first && id == previous) || !visit(id))
            return true;
        previous = id;
        if (path.size() + 3 > kLongestClimb) {
            // O_PATH: holding a directory needs no permission on it.
            quelt::Fd next(openat(from, path.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
            ObjectId reached;
            if (!next.valid() || !identify(next.get(), reached))
                return false;
            if (reached != id) {
                errno = ESTALE; // moved meanwhile: the way up is another
                return false;
            }
            anchor = std::move(next);
            from = anchor.get();
            path.clear();
        }
        path += path.empty() ? ".." : "/..";
    }
}

// Failures of a climb that leave directories unknown for want of a
// resource, rather than because there is nothing to find.
bool ranOutOfResources(int error)
{
    return error == EMFILE || error == ENFILE || error == ENOMEM;
}

// True when the climb from path (relative to dirFd) meets root.
bool climbMeets(int dirFd, const std::string &path, const ObjectId &root)
{
    bool met = false;
    const bool climbed = climb(dirFd, path, [&](const ObjectId &id) {
        met = id == root;
        return !met;
    });
    if (climbed)
        errno = 0;
    return met;
}

} // namespace

bool ProtectedDirectories::addWithAncestors(int dirFd, const char *start)
{
    // What was met before has had what lies above it added already.
    const bool climbed = climb(dirFd, start, [&](const ObjectId &id) {
        if (contains(id))
            return false;
        ids_.push_back(id);
        return true;
    });
    return climbed || !ranOutOfResources(errno);
}

bool ProtectedDirectories::gather()
{
    ids_.clear();
    struct stat st;
    if (stat("/", &st) == 0) {
        root_ = objectIdOf(st);
        add(root_);
    }
    if (!addWithAncestors(AT_FDCWD, "."))
        return false;
    quelt::DirStream processes(opendir("/proc"));
    if (!processes)
        return !ranOutOfResources(errno);
    const int procFd = dirfd(processes.get());
    std::string root;
    while (const struct dirent *entry = nextEntry(processes.get())) {
        if (!isProcessNumber(entry->d_name))
            continue;
        root.assign(entry->d_name).append("/root");
        if (!addWithAncestors(procFd, root.c_str()))
            return false;
    }
    return true;
}

bool reachedFromRoot(int fd, const char *path, const ObjectId &root)
{
    if (climbMeets(fd, "", root))
        return true;
    if (errno != EACCES)
        return false;
    // Climbed from the directory that holds it, by its path.
    const char *slash = std::strrchr(path, '/');
    if (slash == nullptr)
        return climbMeets(AT_FDCWD, ".", root);
    const std::string holder(path, static_cast<size_t>(slash - path));
    return climbMeets(AT_FDCWD, holder.empty() ? "/" : holder, root);
}

bool passesThroughProcessLink(const char *path)
{
    const std::string text(path);
    size_t begin = 0;
    while (begin < text.size()) {
        size_t end = text.find('/', begin);
        if (end == std::string::npos)
            end = text.size();
        const std::string name = text.substr(begin, end - begin);
        if (name == "root" || name == "cwd") {
            std::string holder = text.substr(0, begin);
            if (holder.empty())
                holder = ".";
            quelt::Fd dir(open(holder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
            struct statfs fs;
            if (dir.valid() && fstatfs(dir.get(), &fs) == 0 &&
                fs.f_type == static_cast<decltype(fs.f_type)>(PROC_SUPER_MAGIC))
                return true;
        }
        begin = end + 1;
    }
    return false;
}

} // namespace fileutil
