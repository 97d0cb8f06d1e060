// -N PID: the program answers as process PID would, in its mount namespace
// and below its root, where the library reads /proc/self/mountinfo and the
// overlay configuration at its built-in path.
#ifndef QUELT_TOOLS_TASK_NAMESPACE_H
#define QUELT_TOOLS_TASK_NAMESPACE_H

#include <sys/types.h>

namespace quelt_tool {

// Enters the mount namespace of process pid (setns), then its root
// (chroot, also where it is the namespace's own) with "/" as the working
// directory. Raises std::runtime_error with the reason in words when it
// cannot: no such process, no privilege (it needs CAP_SYS_ADMIN and
// CAP_SYS_CHROOT). Call it before any call of the library, while the
// program has one thread.
void enterTask(pid_t pid);

} // namespace quelt_tool

#endif
