// -N PID without entering the process: its mount table and its overlay
// configuration read through /proc/PID, where that gives the answers that
// the library would give inside the process.
//
// /proc/PID/mountinfo lists the mounts of the process's namespace as the
// process sees them, relative to its root, as its own /proc/self/mountinfo
// does; /proc/PID/root leads to its root in that namespace, below which the
// library would open /ostree/pkgs/system-ovl.conf. The mapping list is
// assembled from them by the library's own steps, in the library's order:
// the mount table, then the configuration.
#ifndef QUELT_TOOLS_TASK_TABLES_H
#define QUELT_TOOLS_TASK_TABLES_H

#include <sys/types.h>

#include <optional>
#include <string>
#include <vector>

#include "normalize/mapping_trace.h"

namespace quelt_tool {

// Answers from process pid's mount table and configuration from now on.
// Returns why that would not give the process's own answers, so that it
// must be entered instead (empty when it does); raises std::runtime_error
// when the process is gone or cannot be looked at.
std::string readFromTask(pid_t pid);

// Whether the answers come from another process's tables.
bool readingTask();
pid_t taskPid();

// The files read for them: /proc/self/mountinfo and the library's
// configuration path, or the process's.
std::string mountTableFile();
std::string configFile();
// Where the /var aliases are asked: the process's root, or "" for ours.
std::string aliasRoot();

// The mapping list as the engine applies it; where the mount table cannot
// be read, the overlay half alone (as the library's list is).
std::vector<quelt::ExplainedMapping> taskMappings();

// The answers for paths that the library takes, as batchPathNormalize
// would give them in the process; none when its mount table cannot be
// read (error: why).
std::optional<std::vector<std::string>> taskAnswers(const std::vector<std::string> &paths,
                                                    int &error);

} // namespace quelt_tool

#endif
