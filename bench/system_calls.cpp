/*
 * Forks two children that differ only in whether they run the body again once traced, and
 * subtracts one count from the other, so that shared calls such as the final exit drop out. Each
 * child first runs the body untraced, then asks to be traced and stops itself; the parent steps it
 * from one system call stop to the next until it ends.
 */
#include "system_calls.h"

#include <signal.h>
#include <sys/ptrace.h>
#include <sys/syscall.h>
#include <sys/user.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

namespace quelt_bench {

namespace {

// Traces the child from its stop to its end, counting system call entries
// (the stops alternate: entry, exit).
SystemCalls traceToEnd(pid_t child)
{
    SystemCalls counted{0, 0};
    int status = 0;
    if (waitpid(child, &status, 0) != child || !WIFSTOPPED(status) ||
        ptrace(PTRACE_SETOPTIONS, child, nullptr,
               reinterpret_cast<void *>(PTRACE_O_TRACESYSGOOD | PTRACE_O_EXITKILL)) != 0) {
        kill(child, SIGKILL);
        waitpid(child, &status, 0);
        return {};
    }
    // The child stopped inside the call that stopped it: its first stop
    // is that call's exit.
    bool entry = false;
    while (ptrace(PTRACE_SYSCALL, child, nullptr, nullptr) == 0) {
        if (waitpid(child, &status, 0) != child || WIFEXITED(status) || WIFSIGNALED(status))
            break;
        // A signal stop must not flip entry, or entries and exits would swap; the signal itself is
        // dropped, since the next PTRACE_SYSCALL passes none.
        if (!WIFSTOPPED(status) || WSTOPSIG(status) != (SIGTRAP | 0x80))
            continue;
        if (entry) {
            ++counted.total;
            user_regs_struct regs {};
            // The call's number is read from orig_rax, as rax no longer holds it at this stop.
            if (ptrace(PTRACE_GETREGS, child, nullptr, &regs) == 0 &&
                (regs.orig_rax == SYS_readlinkat || regs.orig_rax == SYS_readlink))
                ++counted.readlinks;
        }
        entry = !entry;
    }
    while (waitpid(child, &status, 0) > 0 || errno == EINTR) {
    }
    return counted;
}

SystemCalls tracedRun(const std::function<void()> &body, bool call)
{
    const pid_t child = fork();
    if (child < 0)
        return {};
    if (child == 0) {
        body();
        if (ptrace(PTRACE_TRACEME, 0, nullptr, nullptr) != 0)
            _exit(1);
        raise(SIGSTOP);
        if (call)
            body();
        // _exit skips the atexit handlers and stdio buffers inherited from the parent.
        _exit(0);
    }
    return traceToEnd(child);
}

} // namespace

SystemCalls countSystemCalls(const std::function<void()> &body)
{
    const SystemCalls with = tracedRun(body, true);
    const SystemCalls without = tracedRun(body, false);
    if (with.total < 0 || without.total < 0)
        return {};
    // With 5 entries against 2, the body made 3.
    return {with.total - without.total, with.readlinks - without.readlinks};
}

} // namespace quelt_bench
