#include "task_tables.h"

#include <fcntl.h>
#include <libmount.h>
#include <linux/magic.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/syscall.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <new>
#include <stdexcept>

#include "base/c_resources.h"
#include "base/call_arena.h"
#include "base/libmount_objects.h"
#include "descriptor.h"
#include "library_log.h"
#include "mounts/mapping_merge.h"
#include "mounts/mapping_order.h"
#include "mounts/mount_info_text.h"
#include "mounts/mount_mappings.h"
#include "mounts/mount_records.h"
#include "normalize/engine.h"
#include "normalize/mapping_index.h"
#include "overlay/overlay_mappings.h"

namespace quelt_tool {

namespace {

pid_t task = 0;
std::string taskTable, taskConfig;

// The configuration's path below a root, without its leading '/'.
std::string configBelowRoot()
{
    return std::string(quelt::overlayConfigPath()).substr(1);
}

// The file at path below the directory root, resolved as inside a chroot
// to it (symbolic links and ".." kept below it); ENOENT and the like as
// negative errno.
int openInRoot(int root, const std::string &path, struct stat &status)
{
    open_how how{};
    how.flags = O_PATH | O_CLOEXEC;
    how.resolve = RESOLVE_IN_ROOT | RESOLVE_NO_MAGICLINKS;
    const Descriptor fd(static_cast<int>(syscall(SYS_openat2, root, path.c_str(), &how, sizeof how)));
    if (fd.get() < 0)
        return -errno;
    return fstat(fd.get(), &status) == 0 ? 0 : -errno;
}

// Why reading the process's configuration through /proc/PID/root would
// not open the file the library opens inside it: a symbolic link on the
// way that leads out of its root (an absolute one, read from here, starts
// at this process's root). Empty when both name the same file, or none.
std::string configMismatch(const std::string &proc, const std::string &config)
{
    const Descriptor root(open((proc + "/root").c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (root.get() < 0)
        throw std::runtime_error("cannot open " + proc + "/root: " + std::strerror(errno));
    struct stat inside {}, outside {};
    const int in = openInRoot(root.get(), configBelowRoot(), inside);
    if (in == -ENOSYS || in == -EPERM)
        return "this system cannot resolve a path below its root from here";
    const int out = stat(config.c_str(), &outside) == 0 ? 0 : -errno;
    const bool same = in == 0 ? out == 0 && inside.st_dev == outside.st_dev &&
                                    inside.st_ino == outside.st_ino
                              : out != 0;
    return same ? "" : "a symbolic link on the way to its " + std::string(quelt::overlayConfigPath()) +
                           " leads elsewhere from outside its root";
}

// Whether the library inside the process could read its mount table: its
// root must have a /proc.
std::string procMismatch(const std::string &proc)
{
    struct statfs status {};
    if (statfs((proc + "/root/proc").c_str(), &status) == 0 && status.f_type == PROC_SUPER_MAGIC)
        return {};
    return "its root has no /proc, so the library cannot read its mount table there";
}

int countBadLine(libmnt_table *table, const char *, int)
{
    if (errno == ENOMEM)
        return -ENOMEM;
    ++*static_cast<int *>(mnt_table_get_userdata(table));
    return 1;
}

// The process's mount table, as the library takes its own: none (with the
// reason) when it cannot be read, or reads as empty, cut short or as no
// mount table.
quelt::MountTableHolder taskTableRead(int &error)
{
    quelt::MountInfoText read = quelt::readMountInfoText(taskTable.c_str());
    error = read.error != 0 ? read.error : EIO;
    if (read.error != 0 || read.size == 0 || read.text.data()[read.size - 1] != '\n')
        return nullptr;
    quelt::MountTableHolder table(mnt_new_table());
    const quelt::FileStream stream(fmemopen(read.text.data(), read.size, "r"));
    if (!table || !stream)
        throw std::bad_alloc();
    int badLines = 0;
    mnt_table_set_userdata(table.get(), &badLines);
    mnt_table_set_parser_errcb(table.get(), countBadLine);
    const int parsed = mnt_table_parse_stream(table.get(), stream.get(), taskTable.c_str());
    mnt_table_set_userdata(table.get(), nullptr);
    if (parsed == -ENOMEM)
        throw std::bad_alloc();
    if (parsed != 0 || badLines > 0 || mnt_table_is_empty(table.get()))
        return nullptr;
    error = 0;
    return table;
}

// The merged table of the process; mounts: whether its mount table was
// read.
quelt::TargetMap taskMergedTable(quelt::CallArena &arena, bool &mounts)
{
    int error = 0;
    quelt::MountTableHolder table = taskTableRead(error);
    mounts = table != nullptr;
    quelt::MountMappings mountMappings(arena);
    if (table) {
        const quelt::MountRecords records = quelt::recordsOf(table.get(), arena);
        mountMappings = quelt::mountMappingsOf(records, arena);
    } else {
        errno = error;
        noteMountTableUnread(taskTable, error);
    }
    // After the mount table, as the library reads them.
    const quelt::TargetMap layers = quelt::overlayHalf(taskConfig, arena);
    return quelt::mergedTable(mountMappings, layers, arena);
}

quelt::ExplainedMapping explained(const quelt::Mapping &mapping)
{
    quelt::ExplainedMapping entry;
    entry.from = std::string(mapping.from);
    entry.to = std::string(mapping.to);
    entry.overlay = mapping.origin.overlay;
    entry.section = std::string(mapping.origin.section);
    entry.kept = mapping.origin.kept;
    if (!entry.overlay && !entry.kept) {
        const dev_t device = static_cast<dev_t>(mapping.origin.device);
        entry.device = std::to_string(major(device)) + ":" + std::to_string(minor(device));
        entry.root = std::string(mapping.origin.root);
    }
    return entry;
}

} // namespace

std::string readFromTask(pid_t pid)
{
    const std::string proc = "/proc/" + std::to_string(pid);
    const std::string prefix = "-N " + std::to_string(pid) + ": ";
    const std::string table = proc + "/mountinfo";
    const std::string config = proc + "/root" + quelt::overlayConfigPath();
    if (access(table.c_str(), R_OK) != 0)
        throw std::runtime_error(prefix + "cannot read " + table + ": " + std::strerror(errno));
    std::string why;
    try {
        why = procMismatch(proc);
        if (why.empty())
            why = configMismatch(proc, config);
    } catch (const std::runtime_error &e) {
        throw std::runtime_error(prefix + e.what());
    }
    if (why.empty()) {
        task = pid;
        taskTable = table;
        taskConfig = config;
    }
    return why;
}

bool readingTask()
{
    return task != 0;
}

pid_t taskPid()
{
    return task;
}

std::string mountTableFile()
{
    return task != 0 ? taskTable : "/proc/self/mountinfo";
}

std::string configFile()
{
    return task != 0 ? taskConfig : quelt::overlayConfigPath();
}

std::vector<quelt::ExplainedMapping> taskMappings()
{
    quelt::CallArena arena;
    bool mounts = false;
    quelt::MappingList list = quelt::orderedMappings(taskMergedTable(arena, mounts), arena);
    quelt::orderTiesByBytes(list);
    std::vector<quelt::ExplainedMapping> mappings;
    mappings.reserve(list.size());
    for (const quelt::Mapping &mapping : list)
        mappings.push_back(explained(mapping));
    return mappings;
}

std::optional<std::vector<std::string>> taskAnswers(const std::vector<std::string> &paths,
                                                    int &error)
{
    error = 0;
    // Paths that need no mapping read nothing, as in the library.
    if (std::all_of(paths.begin(), paths.end(), quelt::bypassesMappings))
        return paths;
    quelt::CallArena arena;
    bool mounts = false;
    const quelt::TargetMap merged = taskMergedTable(arena, mounts);
    if (!mounts) {
        error = errno != 0 ? errno : EIO;
        return std::nullopt;
    }
    const quelt::MappingList list = quelt::orderedMappings(merged, arena);
    const quelt::MappingIndex index(list, arena);
    std::vector<std::string> answers;
    answers.reserve(paths.size());
    for (const std::string &path : paths)
        answers.push_back(quelt::bypassesMappings(path) ? path
                                                        : quelt::rewriteThroughMappings(index, path));
    return answers;
}

} // namespace quelt_tool
