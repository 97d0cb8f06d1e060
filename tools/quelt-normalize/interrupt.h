// SIGINT, SIGTERM, SIGHUP and SIGPIPE during the demonstration: noted, so
// that the layout is torn down before the program ends by the signal.
#ifndef QUELT_TOOLS_INTERRUPT_H
#define QUELT_TOOLS_INTERRUPT_H

#include <sys/types.h>

#include <stdexcept>

namespace quelt_tool {

struct Interrupted : std::runtime_error {
    Interrupted() : std::runtime_error("interrupted") {}
};

// Notes the signals while it lives. Blocking calls return early (EINTR)
// when one comes, so nothing waits on for long.
class InterruptGuard {
public:
    InterruptGuard();
    ~InterruptGuard();
    InterruptGuard(const InterruptGuard &) = delete;
    InterruptGuard &operator=(const InterruptGuard &) = delete;
};

// The signal that came, or 0.
int interruptSignal();

// Throws Interrupted when a signal came.
void throwIfInterrupted();

// A signal that comes is passed on to this child too; 0 for none.
void passInterruptTo(pid_t child);

// In a child: the signals end it at once again; its parent cleans up.
void endOnInterrupt();

// Ends the program by the signal that came, as its default action does.
[[noreturn]] void endBySignal(int signal);

} // namespace quelt_tool

#endif
