// The mounts of the calling process's root as /proc/self/mountinfo lists
// them, with whether each is the mount its mount point reaches, for tests
// that work out from the table what the running system shows where.
#ifndef QUELT_TEST_LISTED_MOUNTS_H
#define QUELT_TEST_LISTED_MOUNTS_H

#include <fcntl.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace quelt_test {

struct ListedMount {
    int id = 0;
    std::string devno;  // major:minor of its file system
    std::string root, target;
    bool visible = false;  // its mount point reaches it
};

// The id of the mount that path reaches, -1 when it reaches none.
inline int mountIdAt(const std::string &path)
{
    const int fd = open(path.c_str(), O_PATH | O_CLOEXEC);
    if (fd < 0)
        return -1;
    // Read while the descriptor is open: the file is made when read.
    std::ifstream info("/proc/self/fdinfo/" + std::to_string(fd));
    std::string key;
    int id = -1;
    while (info >> key)
        if (key == "mnt_id:" && info >> id)
            break;
    close(fd);
    return id;
}

// A field of mountinfo with its octal escapes (\040 for a blank) undone.
inline std::string unescapedField(const std::string &field)
{
    std::string text;
    for (size_t i = 0; i < field.size(); ++i) {
        if (field[i] == '\\' && i + 3 < field.size() && field[i + 1] >= '0' &&
            field[i + 1] <= '3') {
            text += static_cast<char>(std::stoi(field.substr(i + 1, 3), nullptr, 8));
            i += 3;
        } else {
            text += field[i];
        }
    }
    return text;
}

// In the order of the table.
inline std::vector<ListedMount> listedMounts()
{
    std::vector<ListedMount> mounts;
    std::ifstream in("/proc/self/mountinfo");
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        std::string parent, root, target;
        ListedMount mount;
        fields >> mount.id >> parent >> mount.devno >> root >> target;
        mount.root = unescapedField(root);
        mount.target = unescapedField(target);
        mounts.push_back(mount);
    }
    for (ListedMount &mount : mounts)
        mount.visible = mountIdAt(mount.target) == mount.id;
    return mounts;
}

// path joined with a name or a relative path below it.
inline std::string joinedPath(const std::string &path, const std::string &below)
{
    if (below.empty())
        return path;
    return (path == "/" ? "" : path) + (below[0] == '/' ? "" : "/") + below;
}

// True when path is top or lies below it.
inline bool liesBelow(const std::string &path, const std::string &top)
{
    return top == "/" || path == top || path.rfind(top + "/", 0) == 0;
}

// Of the visible mounts showing root of the file system devno, the one the
// running system shows it at: one outside /sysroot, then the shortest
// mount point, then the first byte for byte. nullptr when no visible mount
// shows it.
inline const ListedMount *shownBy(const std::vector<ListedMount> &mounts,
                                  const std::string &devno, const std::string &root)
{
    const auto outside = [](const ListedMount &mount) { return !liesBelow(mount.target, "/sysroot"); };
    const ListedMount *shown = nullptr;
    for (const ListedMount &mount : mounts)
        if (mount.visible && mount.devno == devno && mount.root == root &&
            (!shown || (outside(mount) != outside(*shown)
                            ? outside(mount)
                            : mount.target.size() != shown->target.size()
                                  ? mount.target.size() < shown->target.size()
                                  : mount.target < shown->target)))
            shown = &mount;
    return shown;
}

// The listed mount with that id, nullptr when none is.
inline const ListedMount *listedMount(const std::vector<ListedMount> &mounts, int id)
{
    for (const ListedMount &mount : mounts)
        if (mount.id == id)
            return &mount;
    return nullptr;
}

} // namespace quelt_test

#endif
