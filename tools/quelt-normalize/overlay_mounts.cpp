#include "overlay_mounts.h"

#include <libmount.h>

#include <memory>

namespace quelt_tool {

namespace {

struct TableRelease {
    void operator()(libmnt_table *table) const { mnt_unref_table(table); }
};

// The value of an option of the mount, if it has it.
bool option(libmnt_fs *fs, const char *name, std::string &value)
{
    char *text = nullptr;
    size_t size = 0;
    if (mnt_fs_get_option(fs, name, &text, &size) != 0)
        return false;
    value.assign(text != nullptr ? text : "", text != nullptr ? size : 0);
    return true;
}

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

} // namespace

MountAt mountAt(const std::string &dir)
{
    MountAt mount;
    const std::unique_ptr<libmnt_table, TableRelease> table(
        mnt_new_table_from_file("/proc/self/mountinfo"));
    if (!table)
        return mount;
    libmnt_fs *fs = mnt_table_find_target(table.get(), dir.c_str(), MNT_ITER_BACKWARD);
    if (fs == nullptr)
        return mount;
    mount.found = true;
    const char *type = mnt_fs_get_fstype(fs);
    mount.type = type != nullptr ? type : "";
    std::string value;
    if (option(fs, "lowerdir", value))
        mount.lower = layers(value);
    if (option(fs, "upperdir", value))
        mount.upper = value;
    return mount;
}

} // namespace quelt_tool
