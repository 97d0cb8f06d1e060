#include "interrupt.h"

#include <signal.h>
#include <unistd.h>

#include <cstdlib>

namespace quelt_tool {

namespace {

// SIGPIPE too: a reader that goes away must not end the program before
// its teardown.
const int kSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGPIPE};

volatile sig_atomic_t g_signal = 0;
volatile sig_atomic_t g_child = 0;

struct sigaction g_previous[sizeof kSignals / sizeof kSignals[0]];

extern "C" void noteSignal(int signal)
{
    if (g_signal == 0)
        g_signal = signal;
    if (g_child > 0)
        kill(static_cast<pid_t>(g_child), signal);
}

} // namespace

InterruptGuard::InterruptGuard()
{
    struct sigaction action = {};
    action.sa_handler = noteSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = 0;  // no SA_RESTART: a blocking call returns EINTR
    for (size_t i = 0; i < sizeof kSignals / sizeof kSignals[0]; ++i)
        sigaction(kSignals[i], &action, &g_previous[i]);
}

InterruptGuard::~InterruptGuard()
{
    for (size_t i = 0; i < sizeof kSignals / sizeof kSignals[0]; ++i)
        sigaction(kSignals[i], &g_previous[i], nullptr);
}

int interruptSignal()
{
    return g_signal;
}

void throwIfInterrupted()
{
    if (g_signal != 0)
        throw Interrupted();
}

void passInterruptTo(pid_t child)
{
    g_child = child;
    if (child > 0 && g_signal != 0)
        kill(child, g_signal);
}

void endOnInterrupt()
{
    for (const int signal : kSignals)
        ::signal(signal, SIG_DFL);
    if (g_signal != 0)
        endBySignal(g_signal);  // it came before the line above
}

void endBySignal(int signal)
{
    ::signal(signal, SIG_DFL);
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, signal);
    sigprocmask(SIG_UNBLOCK, &set, nullptr);
    raise(signal);
    std::_Exit(128 + signal);  // should the signal be ignored after all
}

} // namespace quelt_tool
