#include "demo.h"

#include <dirent.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "commands.h"
#include "demo_layout.h"
#include "interrupt.h"
#include "output.h"
#include "path_input.h"
#include "standard_output.h"

namespace quelt_tool {

namespace {

// The demonstration's own remarks: with --json on standard error, so that
// standard output holds JSON alone.
void remark(const Options &options, const std::string &text)
{
    std::FILE *to = options.json ? stderr : stdout;
    std::fprintf(to, "%s\n", text.c_str());
    std::fflush(to);
    noteStandardOutput();
}

// All of standard input. A signal ends the wait: the short polls notice one
// that comes just before a read would block.
std::string readStandardInput()
{
    std::string text;
    char buffer[65536];
    for (;;) {
        pollfd input = {STDIN_FILENO, POLLIN, 0};
        const int ready = poll(&input, 1, 100);
        throwIfInterrupted();
        if (ready < 0 && errno != EINTR)
            throw std::runtime_error("cannot read standard input");
        if (ready <= 0)
            continue;
        const ssize_t n = read(STDIN_FILENO, buffer, sizeof buffer);
        if (n == 0)
            return text;
        if (n < 0 && errno != EINTR)
            throw std::runtime_error("cannot read standard input");
        if (n > 0)
            text.append(buffer, static_cast<size_t>(n));
    }
}

// The status of the run inside, or 1 when its output failed, with its JSON
// document ended. With --json only the run inside writes to standard
// output, so it says why; otherwise the remarks after it find out as well,
// and the program says it once.
int finished(const Options &options, Output &output, int status)
{
    output.close();
    return options.json ? finishStandardOutput(status) : (flushStandardOutput() ? status : 1);
}

// Whether standard output is a pipe whose reader has gone (poll reports an
// error for it): the run inside then ended by SIGPIPE, and the program ends
// so too, after its teardown.
bool readerGone()
{
    pollfd out = {STDOUT_FILENO, 0, 0};
    return poll(&out, 1, 0) == 1 && (out.revents & POLLERR) != 0;
}

// Inside the chroot: what the options ask for; the exit status.
int runInside(const Options &options, const std::string &input)
{
    // Without --explain the paths are explained all the same: every path
    // record then has the members of an explained one, refusals too.
    Options shown = options;
    shown.explain = options.explain || (options.mode == Mode::Normalize);
    Output output(shown);
    if (options.mode == Mode::Reverse) {
        PathInput fromInput(input, options.separator);
        PathInput fromList(options.paths.empty() ? demoShownPaths() : options.paths);
        return finished(options, output,
                        runReverse(options.fromStdin ? fromInput : fromList, output));
    }
    int status = 0;
    const bool ownChoice = options.mode == Mode::Normalize && !options.explain;
    if (ownChoice || options.mode == Mode::Table) {
        remark(options, "\nThe mappings the library builds there, longest from-prefix first:");
        status = runTable(output);
    }
    if (options.mode != Mode::Table) {
        Options paths = options;
        if (ownChoice) {
            paths.explain = true;
            remark(options, "\nPaths through the library there, each with its steps:");
        }
        PathInput fromInput(input, options.separator);
        PathInput fromList(options.paths.empty() ? demoPaths() : options.paths);
        std::fflush(stdout);
        PathInput &input = options.fromStdin ? fromInput : fromList;
        status = std::max(status, runPaths(paths, input, output));
    }
    return finished(options, output, status);
}

int runLayout(const Options &options, std::string &top)
{
    quelt_sandbox::enterPrivateMountNamespace();
    if (!quelt_sandbox::canMount())
        throw std::runtime_error("cannot enter a private mount namespace");
    quelt_sandbox::MountSandbox sandbox("quelt-demo");
    top = sandbox.top();
    throwIfInterrupted();
    const DemoLayout layout(sandbox, throwIfInterrupted);
    remark(options, "A throwaway image-based system in a private mount namespace (below " + top +
                        ").\nSeen from inside its chroot:");
    for (const std::string &line : layout.description())
        remark(options, line);
    throwIfInterrupted();  // SIGPIPE: nobody reads the remarks
    const std::string input = options.fromStdin ? readStandardInput() : "";
    std::fflush(stdout);
    const std::string status = quelt_sandbox::runInChroot(
        layout.root(),
        [&] {
            endOnInterrupt();
            return std::to_string(runInside(options, input));
        },
        passInterruptTo);
    passInterruptTo(0);
    throwIfInterrupted();
    return status == "0" || status == "3" ? std::stoi(status) : 1;
}

// The loop devices whose backing file lies below top.
std::vector<std::string> loopDevicesBelow(const std::string &top)
{
    std::vector<std::string> found;
    DIR *blocks = opendir("/sys/block");
    if (blocks == nullptr)
        return found;
    while (const dirent *entry = readdir(blocks)) {
        const std::string name = entry->d_name;
        if (name.rfind("loop", 0) != 0)
            continue;
        std::ifstream in("/sys/block/" + name + "/loop/backing_file");
        std::string backing;
        if (std::getline(in, backing) && backing.rfind(top + "/", 0) == 0)
            found.push_back("/dev/" + name);
    }
    closedir(blocks);
    return found;
}

// Whether the teardown left anything behind. A loop device detaches itself
// once its last mount is gone, which may take a moment.
bool tornDown(const std::string &top)
{
    for (int wait = 0; wait < 100 && !loopDevicesBelow(top).empty(); ++wait)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    bool clean = true;
    if (access(top.c_str(), F_OK) == 0) {
        std::fprintf(stderr, "quelt-normalize: %s is left behind\n", top.c_str());
        clean = false;
    }
    for (const std::string &device : loopDevicesBelow(top)) {
        std::fprintf(stderr, "quelt-normalize: %s is still attached\n", device.c_str());
        clean = false;
    }
    return clean;
}

} // namespace

int runDemo(const Options &options)
{
    if (geteuid() != 0) {
        std::fprintf(stderr,
                     "quelt-normalize: --demo needs root: it attaches a loop device and mounts "
                     "in a private mount namespace. Run it as root, e.g. "
                     "sudo quelt-normalize --demo\n");
        return 1;
    }
    InterruptGuard guard;
    std::string top;
    int status = 1;
    try {
        status = runLayout(options, top);
    } catch (const std::exception &e) {
        if (interruptSignal() == 0 && !readerGone())
            std::fprintf(stderr, "quelt-normalize: the demonstration failed: %s\n", e.what());
    }
    // The layout is gone here: the sandbox tore it down on the way out.
    if (!top.empty()) {
        if (tornDown(top))
            remark(options, "\nTorn down: its mounts, its loop device and " + top + " are gone.");
        else
            status = 1;
    }
    const int signal = interruptSignal() != 0 ? interruptSignal() : (readerGone() ? SIGPIPE : 0);
    if (signal != 0) {
        if (signal != SIGPIPE)
            std::fprintf(stderr, "quelt-normalize: interrupted; the demonstration is torn down\n");
        std::fflush(stdout);
        endBySignal(signal);
    }
    return status;
}

} // namespace quelt_tool
