#include "task_namespace.h"

#include <fcntl.h>
#include <sched.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <string>

#include "descriptor.h"

namespace quelt_tool {

namespace {

[[noreturn]] void fail(pid_t pid, const std::string &what)
{
    throw std::runtime_error("-N " + std::to_string(pid) + ": " + what + ": " +
                             std::strerror(errno));
}

} // namespace

void enterTask(pid_t pid)
{
    const std::string proc = "/proc/" + std::to_string(pid);
    // Both are opened before the namespace changes: the root is that of
    // the process, whatever the namespace's own root is.
    const Descriptor ns(open((proc + "/ns/mnt").c_str(), O_RDONLY | O_CLOEXEC));
    if (ns.get() < 0)
        fail(pid, "cannot open " + proc + "/ns/mnt");
    const Descriptor root(open((proc + "/root").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (root.get() < 0)
        fail(pid, "cannot open " + proc + "/root");
    if (setns(ns.get(), CLONE_NEWNS) != 0)
        fail(pid, "cannot enter its mount namespace");
    if (fchdir(root.get()) != 0 || chroot(".") != 0 || chdir("/") != 0)
        fail(pid, "cannot enter its root");
}

} // namespace quelt_tool
