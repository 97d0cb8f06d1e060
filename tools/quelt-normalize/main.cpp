// quelt-normalize: answers "where does the running system show this file?"
// with libquelt_core, and shows why (quelt-normalize(1)).
#include <unistd.h>

#include <cstdio>
#include <exception>
#include <stdexcept>
#include <string>

#include "check.h"
#include "commands.h"
#include "demo.h"
#include "library_log.h"
#include "options.h"
#include "output.h"
#include "path_input.h"
#include "standard_output.h"
#include "task_namespace.h"
#include "task_tables.h"

#if defined(__SANITIZE_ADDRESS__)
// LeakSanitizer looks at the process through /proc; in a root without it
// (the tool is run there on purpose) its check would end the run in a
// fatal error and take over the exit status.
extern "C" int __lsan_is_turned_off()
{
    return access("/proc/self", F_OK) != 0;
}
#endif

namespace {

// An empty problem means getopt_long has already printed its own message, so only the hint
// follows. Status 2 keeps bad usage apart from status 1 for failures at work.
int badUsage(const std::string &problem)
{
    if (!problem.empty())
        std::fprintf(stderr, "quelt-normalize: %s\n", problem.c_str());
    std::fputs("Try 'quelt-normalize --help' for more information.\n", stderr);
    return 2;
}

int answer(const quelt_tool::Options &options, quelt_tool::PathInput &input,
           quelt_tool::Output &output)
{
    // Table and Check have returned in run before this, so what is not Reverse here is the plain
    // normalizing mode.
    if (options.mode == quelt_tool::Mode::Reverse)
        return quelt_tool::runReverse(input, output);
    return quelt_tool::runPaths(options, input, output);
}

// The paths given, or those of standard input.
int answerPaths(const quelt_tool::Options &options, quelt_tool::Output &output)
{
    if (!options.fromStdin) {
        quelt_tool::PathInput input(options.paths);
        return answer(options, input, output);
    }
    if (isatty(STDIN_FILENO))  // a person at a terminal may not expect it
        std::fprintf(stderr,
                     "quelt-normalize: reading paths from standard input, %s "
                     "(Ctrl-D ends; --help for more)\n",
                     options.separator == '\0' ? "each ended by a NUL byte" : "one per line");
    quelt_tool::PathInput input(STDIN_FILENO, options.separator);
    return answer(options, input, output);
}

// -N: the process's mount table and configuration are read from here where
// that gives its own answers; otherwise, and for what looks at its files,
// the program enters the process's mount namespace and root.
void takeTask(const quelt_tool::Options &options)
{
    std::string why;
    if (options.mode == quelt_tool::Mode::Reverse)
        why = "--reverse looks at its files";
    else if (options.mode == quelt_tool::Mode::Check)
        why = "--check looks at its files";
    else
        why = quelt_tool::readFromTask(options.task);
    if (why.empty())
        return;
    try {
        quelt_tool::enterTask(options.task);
    } catch (const std::runtime_error &e) {
        throw std::runtime_error(std::string(e.what()) + " (" + why +
                                 ", so the program enters it, which needs root)");
    }
}

int run(int argc, char **argv)
{
    quelt_tool::Options options;
    std::string problem;
    if (!quelt_tool::parseOptions(argc, argv, options, problem))
        return badUsage(problem);
    if (options.help) {
        std::fputs(quelt_tool::helpText(), stdout);
        return quelt_tool::finishStandardOutput(0);
    }
    if (options.version) {
        std::printf("quelt-normalize (libquelt_core) %s\n", QUELT_VERSION);
        return quelt_tool::finishStandardOutput(0);
    }
    // Before the library reads anything.
    if (options.task != 0)
        takeTask(options);
    quelt_tool::setLogThreshold(options.verbosity);
    if (options.demo)
        return quelt_tool::finishStandardOutput(quelt_tool::runDemo(options));
    if (options.mode == quelt_tool::Mode::Check)
        return quelt_tool::finishStandardOutput(quelt_tool::runCheck(options));
    if (options.poll)
        return quelt_tool::finishStandardOutput(quelt_tool::runPoll(options));
    quelt_tool::Output output(options);
    const int status = options.mode == quelt_tool::Mode::Table ? quelt_tool::runTable(output)
                                                              : answerPaths(options, output);
    output.close();
    return quelt_tool::finishStandardOutput(status);
}

} // namespace

int main(int argc, char **argv)
{
    // An exception that left main would end the program through std::terminate; caught here, it
    // unwinds the objects in run and becomes a message and status 1.
    try {
        return run(argc, argv);
    } catch (const std::exception &e) {
        std::fprintf(stderr, "quelt-normalize: %s\n", e.what());
        return 1;
    }
}
