#include "overlay_mounts.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

namespace quelt_tool {

namespace {

const char *const kMountTable = "/proc/self/mountinfo";

// overlayfs separates the lower layers with ':'; a '\:' belongs to a name.
std::vector<std::string> layers(const std::string &list)
{
    std::vector<std::string> items(1);
    for (size_t i = 0; i < list.size(); ++i) {
        if (list[i] == '\\' && i + 1 < list.size() && list[i + 1] == ':')
            items.back() += list[++i];
        else if (list[i] == ':')
            items.emplace_back();
        else
            items.back() += list[i];
    }
    return items;
}

// The layers as the overlay's options name them: lowerdir=a:b, or one
// lowerdir+=a for each layer (as mounts made through the new mount API
// show them), top first; and upperdir.
void readLayers(libmnt_fs *fs, MountAt &mount)
{
    const char *options = mnt_fs_get_fs_options(fs);
    std::string text = options != nullptr ? options : "";
    char *cursor = &text[0];
    char *name = nullptr, *value = nullptr;
    size_t nameSize = 0, valueSize = 0;
    while (mnt_optstr_next_option(&cursor, &name, &nameSize, &value, &valueSize) == 0) {
        const std::string key(name, nameSize);
        const std::string item = value != nullptr ? std::string(value, valueSize) : "";
        if (key == "lowerdir") {
            for (std::string &layer : layers(item))
                mount.lower.push_back(std::move(layer));
        } else if (key == "lowerdir+") {
            mount.lower.push_back(item);
        } else if (key == "upperdir") {
            mount.upper = item;
        }
    }
}

} // namespace

LiveMounts::LiveMounts() : table_(mnt_new_table_from_file(kMountTable))
{
    if (table_ && !mnt_table_is_empty(table_.get()))
        return;
    table_.reset();
    const int fd = open(kMountTable, O_RDONLY | O_CLOEXEC);
    error_ = fd < 0 ? errno : EIO;
    if (fd >= 0)
        close(fd);
}

MountAt LiveMounts::at(const std::string &dir) const
{
    MountAt mount;
    if (!table_)
        return mount;
    libmnt_fs *fs = mnt_table_find_target(table_.get(), dir.c_str(), MNT_ITER_BACKWARD);
    if (fs == nullptr)
        return mount;
    mount.found = true;
    const char *type = mnt_fs_get_fstype(fs);
    mount.type = type != nullptr ? type : "";
    readLayers(fs, mount);
    return mount;
}

} // namespace quelt_tool
