#include "fileutil/tree_walk.h"

#include <cstddef>
#include <cstdlib>
#include <dirent.h>
#include <string>
#include <utility>
#include <vector>

#include "fileutil/dir_entries.h"
#include "fileutil/directory_open.h"
#include "base/c_resources.h"

namespace fileutil {

namespace {

constexpr size_t kEntryBufferSize = 32 * 1024;

// A directory on the way down: who it is and what of it is still to come.
struct Level {
    ObjectId id;
    std::vector<std::string> names;
    size_t next = 0;
    HeldParent parent; // set when ".." cannot lead back up
};

// Every name of the directory open as fd but "." and "..", in the order
// the kernel delivers them. A read error ends the list like its end.
void readNames(int fd, char *buffer, std::vector<std::string> &names)
{
    for (;;) {
        const ssize_t got = getdents64(fd, buffer, kEntryBufferSize);
        if (got <= 0)
            return;
        for (ssize_t at = 0; at < got;) {
            const auto *entry = reinterpret_cast<const struct dirent64 *>(buffer + at);
            if (!isSelfOrParent(entry->d_name))
                names.emplace_back(entry->d_name);
            at += entry->d_reclen;
        }
    }
}

bool walk(int topFd, TreeVisitor &visitor, char *buffer)
{
    quelt::Fd current(topFd);
    std::vector<Level> levels(1);
    if (!identify(current.get(), levels.back().id))
        return false;
    readNames(current.get(), buffer, levels.back().names);
    while (!levels.empty()) {
        Level &level = levels.back();
        if (level.next < level.names.size()) {
            const std::string &name = level.names[level.next++];
            quelt::Fd child(visitor.visit(current.get(), level.id, name.c_str()));
            if (!child.valid())
                continue;
            Level below;
            if (!identify(child.get(), below.id)) {
                // Entered and left with nothing read, as visit() expects.
                if (!visitor.leave(current.get(), name.c_str()))
                    return false;
                continue;
            }
            readNames(child.get(), buffer, below.names);
            below.parent = holdParentIfNeeded(child.get(), current, level.id);
            levels.push_back(std::move(below));
            current = std::move(child); // closes the parent, unless held
            continue;
        }
        HeldParent held = std::move(level.parent);
        levels.pop_back();
        if (levels.empty())
            break;
        quelt::Fd parent(openParentBack(current.get(), levels.back().id, held));
        if (!parent.valid())
            return false;
        current = std::move(parent);
        const Level &up = levels.back();
        if (!visitor.leave(current.get(), up.names[up.next - 1].c_str()))
            return false;
    }
    return true;
}

} // namespace

bool walkTree(int topFd, TreeVisitor &visitor) noexcept
{
    quelt::Fd top(topFd);
    quelt::MallocPtr<char> buffer(static_cast<char *>(std::malloc(kEntryBufferSize)));
    if (!buffer)
        return false;
    try {
        return walk(top.release(), visitor, buffer.get());
    } catch (...) {
        return false; // memory ran out: what is left stays
    }
}

} // namespace fileutil
