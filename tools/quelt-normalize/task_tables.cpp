#include "task_tables.h"

#include <fcntl.h>
#include <linux/magic.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

#include "descriptor.h"

namespace quelt_tool {

namespace {

pid_t task = 0;
std::string taskTable, taskConfig, taskRoot;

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
        taskRoot = proc + "/root";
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

std::string aliasRoot()
{
    return task != 0 ? taskRoot : std::string();
}

std::string configFile()
{
    return task != 0 ? taskConfig : quelt::overlayConfigPath();
}

std::vector<quelt::ExplainedMapping> taskMappings()
{
    return quelt::explainedMappingsFrom(taskTable, taskConfig);
}

std::optional<std::vector<std::string>> taskAnswers(const std::vector<std::string> &paths,
                                                    int &error)
{
    errno = 0;
    std::optional<std::vector<std::string>> answers =
        quelt::normalizedFrom(paths, taskTable, taskConfig, taskRoot);
    error = answers ? 0 : (errno != 0 ? errno : EIO);
    return answers;
}

} // namespace quelt_tool
