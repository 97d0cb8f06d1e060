#include "options.h"

#include <getopt.h>

namespace quelt_tool {

namespace {

enum LongOnly { kDemo = 256 };

const option kLongOptions[] = {
    {"explain", no_argument, nullptr, 'e'}, {"table", no_argument, nullptr, 't'},
    {"json", no_argument, nullptr, 'j'},    {"null", no_argument, nullptr, '0'},
    {"demo", no_argument, nullptr, kDemo},  {"verbose", no_argument, nullptr, 'v'},
    {"quiet", no_argument, nullptr, 'q'},   {"help", no_argument, nullptr, 'h'},
    {"version", no_argument, nullptr, 'V'}, {nullptr, 0, nullptr, 0},
};

bool setMode(Options &options, Mode mode, std::string &error)
{
    if (options.modeGiven && options.mode != mode) {
        error = "--explain and --table exclude each other";
        return false;
    }
    options.mode = mode;
    options.modeGiven = true;
    return true;
}

bool takeOption(int code, Options &options, std::string &error)
{
    switch (code) {
    case 'e':
        return setMode(options, Mode::Explain, error);
    case 't':
        return setMode(options, Mode::Table, error);
    case 'j':
        options.json = true;
        return true;
    case '0':
        options.separator = '\0';
        return true;
    case kDemo:
        options.demo = true;
        return true;
    case 'v':
        if (options.verbosity < 0) {
            error = "-v and -q exclude each other";
            return false;
        }
        ++options.verbosity;
        return true;
    case 'q':
        if (options.verbosity > 0) {
            error = "-v and -q exclude each other";
            return false;
        }
        options.verbosity = -1;
        return true;
    case 'h':
        options.help = true;
        return true;
    case 'V':
        options.version = true;
        return true;
    default:
        error.clear();  // getopt_long has said what is wrong
        return false;
    }
}

// What the options ask for, against the paths given.
bool checkCombination(Options &options, std::string &error)
{
    const bool singleDash = options.paths.size() == 1 && options.paths[0] == "-";
    if (options.mode == Mode::Table) {
        if (!options.paths.empty()) {
            error = "--table takes no PATH";
            return false;
        }
        if (options.separator == '\0') {
            error = "--table reads no paths, so -0 has nothing to do";
            return false;
        }
        return true;
    }
    if (singleDash)
        options.paths.clear();
    // Without PATH the demonstration runs its own paths.
    options.fromStdin = singleDash || (options.paths.empty() && !options.demo);
    if (options.separator == '\0' && !options.fromStdin) {
        error = options.demo ? "-0 is for paths on standard input; with --demo give the PATH -"
                             : "-0 is for paths on standard input; give no PATH, or -";
        return false;
    }
    return true;
}

} // namespace

bool parseOptions(int argc, char **argv, Options &options, std::string &error)
{
    // getopt_long names an unknown option, or a value given to an option
    // that takes none, after the program's name.
    argv[0] = const_cast<char *>("quelt-normalize");
    optind = 1;
    int code;
    while ((code = getopt_long(argc, argv, "etj0vqhV", kLongOptions, nullptr)) != -1) {
        if (!takeOption(code, options, error))
            return false;
    }
    for (int i = optind; i < argc; ++i)
        options.paths.emplace_back(argv[i]);
    if (options.help || options.version)
        return true;
    return checkCombination(options, error);
}

const char *helpText()
{
    return "Usage: quelt-normalize [OPTION...] [--] [PATH...]\n"
           "       quelt-normalize [OPTION...] --table\n"
           "       quelt-normalize --demo [OPTION...] [PATH...]\n"
           "\n"
           "Prints the path under which the running system shows the content that\n"
           "each PATH names where it lies, as libquelt_core finds it in the live\n"
           "mount table and the overlay configuration /ostree/pkgs/system-ovl.conf.\n"
           "Without PATH, or with the one PATH -, the paths are read from standard\n"
           "input, one per line, and go to the library in batches of up to 1000.\n"
           "\n"
           "  -e, --explain   for each path, the rewrites that applied: /tmproot read\n"
           "                  as /sysroot, the mapping with its from-prefix, to-prefix\n"
           "                  and origin (bind mount or overlay section), the /var\n"
           "                  fold; or that none did\n"
           "  -t, --table     the mappings the library builds now, longest from-prefix\n"
           "                  first, with their origin\n"
           "  -j, --json      JSON lines: one object per path or per mapping\n"
           "  -0, --null      paths on standard input end with NUL, not newline, and\n"
           "                  so do the results (without --explain and --json)\n"
           "      --demo      build a throwaway image-based system in a private mount\n"
           "                  namespace (needs root), show its mappings and how typical\n"
           "                  paths (or the PATHs given) map there, and tear it down\n"
           "  -v, --verbose   show more of the library's log on standard error: -v\n"
           "                  refusals and warnings, -vv its normal course, -vvv each\n"
           "                  item; without -v or -q errors only, or what\n"
           "                  QUELT_LOG_LEVEL says\n"
           "  -q, --quiet     show none of the library's log\n"
           "  -h, --help      show this help and exit\n"
           "  -V, --version   show the version and exit\n"
           "      --          end the options: a PATH after it may begin with -\n"
           "\n"
           "A path is refused when it is empty, has a \".\" or \"..\" component, holds\n"
           "a NUL byte or is 4096 bytes or longer; it is reported on standard error\n"
           "and the others are still answered, in input order. The library takes 100\n"
           "calls at once and one more every 10 ms; when a long input spends that,\n"
           "the program waits for it.\n"
           "\n"
           "Exit status: 0 when every path was answered, 1 when a path was refused or\n"
           "something failed, 2 for bad usage.\n";
}

} // namespace quelt_tool
