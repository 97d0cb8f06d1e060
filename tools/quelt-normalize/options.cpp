/*
 * Turns the command line into an Options value, or into a reason for refusing it. parseOptions
 * lets getopt_long split the arguments and hands each option to takeOption, which sets a field or
 * calls a setter that checks the value. What is left over becomes the paths, and only then does
 * checkCombination judge the options against each other and against those paths, since the order
 * in which they were typed must not matter there. A failure is a false return with the text in
 * error; an empty error means that getopt_long has already printed the message.
 */
#include "options.h"

#include <getopt.h>
#include <strings.h>

#include <cerrno>
#include <cstdlib>
#include <iterator>

namespace quelt_tool {

namespace {

// Options that findmnt(8) has too take its letters and forms; the others
// have no letter that findmnt gives another meaning.
enum LongOnly { kDemo = 256, kReverse, kJsonLines, kExplain, kTable, kCheck, kVerbose };

// The flag pointers are null, so getopt_long returns the last field: the letter where a short form
// exists, which lets one case in takeOption serve both forms, or a LongOnly code, which starts at
// 256 to lie above any letter. The row of zeros ends the table and must stay last. Unambiguous
// abbreviations are accepted too (--re is --reverse), so a new name can make a shortened one
// ambiguous.
const option kLongOptions[] = {
    {"explain", no_argument, nullptr, kExplain},  {"table", no_argument, nullptr, kTable},
    {"reverse", no_argument, nullptr, kReverse},  {"check", no_argument, nullptr, kCheck},
    {"json", no_argument, nullptr, 'J'},          {"json-lines", no_argument, nullptr, kJsonLines},
    {"null", no_argument, nullptr, '0'},          {"task", required_argument, nullptr, 'N'},
    {"poll", optional_argument, nullptr, 'p'},    {"noheadings", no_argument, nullptr, 'n'},
    {"raw", no_argument, nullptr, 'r'},           {"output", required_argument, nullptr, 'o'},
    {"demo", no_argument, nullptr, kDemo},        {"verbose", no_argument, nullptr, kVerbose},
    {"quiet", no_argument, nullptr, 'q'},         {"help", no_argument, nullptr, 'h'},
    {"version", no_argument, nullptr, 'V'},       {nullptr, 0, nullptr, 0},
};
// One colon means a required value, two an optional one that must be attached, as in -p500. The
// letters and their values have to agree with kLongOptions.
const char kShortOptions[] = "J0nro:N:p::qhV";

// The columns that -o can find. A new Column also needs its name in columnName, a cell in
// mapping_text.cpp, its members in mapping_members.cpp, and a mention in the error text of
// setColumns and in the help.
const Column kColumns[] = {Column::From,   Column::To,     Column::Origin,
                           Column::Section, Column::MajMin, Column::FsRoot,
                           Column::SectionPath, Column::Layer};

// Normalize has no option of its own and gives an empty string; setMode and checkPoll ask only
// about other modes, so no message shows a blank name.
const char *modeOption(Mode mode)
{
    switch (mode) {
    case Mode::Table:
        return "--table";
    case Mode::Reverse:
        return "--reverse";
    case Mode::Check:
        return "--check";
    default:
        return "";
    }
}

// Normalize counts as no mode chosen yet. Repeating the same mode is accepted, while --table
// --check fails with "--table and --check exclude each other".
bool setMode(Options &options, Mode mode, std::string &error)
{
    if (options.mode != Mode::Normalize && options.mode != mode) {
        error = std::string(modeOption(options.mode)) + " and " + modeOption(mode) +
                " exclude each other";
        return false;
    }
    options.mode = mode;
    return true;
}

// -o FROM,TO,...: names as the header row shows them, in any case; with a
// leading '+', the columns named come after the default set.
bool setColumns(Options &options, const std::string &list, std::string &error)
{
    const bool added = !list.empty() && list[0] == '+';
    // Without '+', a later -o replaces the columns of an earlier one instead of adding to them.
    if (!added)
        options.columns.clear();
    options.columnsGiven = true;
    options.columnsAdded = added;
    size_t start = added ? 1 : 0;
    // For "FROM,to" the first round finds the comma at 4 and takes "FROM"; the second starts at 5,
    // finds no comma and takes "to", which matches TO because case is ignored. When there is no
    // comma, the count passed to substr is huge and is cut at the end of the string.
    for (;;) {
        const size_t comma = list.find(',', start);
        const std::string name = list.substr(start, comma - start);
        const Column *found = nullptr;
        for (const Column &column : kColumns) {
            if (strcasecmp(name.c_str(), columnName(column)) == 0)
                found = &column;
        }
        // An empty name matches no column, so an empty list and a trailing comma are refused as
        // well: "FROM," leaves start equal to the length, where substr is still valid and gives
        // "".
        if (found == nullptr) {
            error = "unknown column: '" + name +
                    "' (columns: FROM, TO, ORIGIN, SECTION, MAJ:MIN, FSROOT, SECTION-PATH, "
                    "LAYER)";
            return false;
        }
        options.columns.push_back(*found);
        if (comma == std::string::npos)
            return true;
        start = comma + 1;
    }
}

// -N PID: a process id, a positive number.
bool setTask(Options &options, const char *text, std::string &error)
{
    char *end = nullptr;
    // strtol sets errno on overflow but does not clear it on success, so an older value would look
    // like a failure.
    errno = 0;
    const long pid = std::strtol(text, &end, 10);
    // end == text catches input without a number, and *end catches trailing characters as in
    // "12x". The comparison after the cast refuses a value that fits long but not pid_t: with a
    // 64-bit long and a 32-bit pid_t, 4294967297 would otherwise become process 1. Zero is refused
    // too, because run() and checkCombination read a task of 0 as no -N at all.
    if (errno != 0 || end == text || *end != '\0' || pid <= 0 ||
        pid != static_cast<pid_t>(pid)) {
        error = std::string("-N takes a process id, not '") + text + "'";
        return false;
    }
    options.task = static_cast<pid_t>(pid);
    return true;
}

// Whether text is a number of milliseconds: digits alone.
bool isMilliseconds(const char *text)
{
    // --poll= hands over an empty string, which is refused here rather than read as 0.
    if (*text == '\0')
        return false;
    for (const char *c = text; *c != '\0'; ++c)
        if (*c < '0' || *c > '9')
            return false;
    return true;
}

// -p, --poll[=MS]: a number of milliseconds, as findmnt's --timeout.
bool setPoll(Options &options, const char *text, std::string &error)
{
    options.poll = true;
    // Plain --poll leaves pollMs as it was.
    if (text == nullptr)
        return true;
    errno = 0;
    const long long ms = std::strtoll(text, nullptr, 10);
    // The digit test refuses what strtoll alone would accept, such as "+5", "-5", " 5" or the 5 of
    // "5s"; errno refuses digits that overflow, such as 99999999999999999999. The converted value
    // is stored only after both tests.
    if (!isMilliseconds(text) || errno != 0) {
        error = std::string("--poll takes a number of milliseconds, not '") + text + "'";
        return false;
    }
    options.pollMs = ms;
    return true;
}

// Applies one option. False stops the parsing at once, so options may be left half filled and
// should not be used then. The value of an option arrives in optarg, the global that getopt_long
// sets, or that parseOptions sets for a --poll value standing apart.
bool takeOption(int code, Options &options, std::string &error)
{
    switch (code) {
    case kExplain:
        options.explain = true;
        return true;
    case kTable:
        return setMode(options, Mode::Table, error);
    case kReverse:
        return setMode(options, Mode::Reverse, error);
    case kCheck:
        return setMode(options, Mode::Check, error);
    // The last of -J and --json-lines wins. Both leave json true, so a test of json covers either
    // form, and jsonLines tells them apart.
    case 'J':
        options.json = true;
        options.jsonLines = false;
        return true;
    case kJsonLines:
        options.json = options.jsonLines = true;
        return true;
    case 'N':
        return setTask(options, optarg, error);
    case 'p':
        return setPoll(options, optarg, error);
    case '0':
        options.separator = '\0';
        return true;
    case 'n':
        options.noHeadings = true;
        return true;
    case 'r':
        options.raw = true;
        return true;
    case 'o':
        return setColumns(options, optarg, error);
    case kDemo:
        options.demo = true;
        return true;
    case kVerbose:
        // Both orders are checked, here and under 'q', because verbosity holds the two as one
        // number: negative for quiet, otherwise the count of --verbose. setLogThreshold turns a
        // count of 1 into level 2, 2 into level 1, and 3 or more into level 0.
        if (options.verbosity < 0) {
            error = "--verbose and -q exclude each other";
            return false;
        }
        ++options.verbosity;
        return true;
    case 'q':
        if (options.verbosity > 0) {
            error = "--verbose and -q exclude each other";
            return false;
        }
        // Set, not counted down, so a repeated -q changes nothing.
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

// Reports the first conflict only. The result is whether error is still empty, so it must be empty
// on entry; the same holds for checkPoll and checkCheck. The setters and takeOption write to it
// only when they fail, which keeps that true up to this point.
bool checkTable(const Options &options, std::string &error)
{
    if (options.explain)
        error = "--explain and --table exclude each other";
    else if (!options.paths.empty())
        error = "--table takes no PATH";
    else if (options.separator == '\0')
        error = "--table reads no paths, so -0 has nothing to do";
    return error.empty();
}

// --poll is --table again and again, in text.
bool checkPoll(Options &options, std::string &error)
{
    // "--poll 5s" ends in the second branch: "5s" is not digits alone, so parseOptions left it
    // among the paths, and the message can name it as a mistaken number.
    if (options.mode != Mode::Normalize && options.mode != Mode::Table)
        error = "--poll shows the table; it has no " + std::string(modeOption(options.mode));
    else if (!options.paths.empty())
        error = "--poll takes no PATH, and '" + options.paths[0] +
                "' is no number of milliseconds (--poll=MS, --poll MS or -pMS)";
    else if (options.json)
        error = "--poll writes text: its changes have no JSON form";
    else if (options.demo)
        error = "--poll watches this system; it has no --demo";
    // From here on --poll is treated as --table, so the tests that follow in checkCombination let
    // it have -r, -o and -n, and checkTable refuses --explain and -0 for it.
    options.mode = Mode::Table;
    return error.empty();
}

// A single path is allowed and stays in options.paths as the FILE to check.
bool checkCheck(const Options &options, std::string &error)
{
    if (options.explain)
        error = "--explain and --check exclude each other";
    else if (options.demo)
        error = "--check looks at this system's configuration; it has no --demo";
    else if (options.paths.size() > 1)
        error = "--check takes one FILE at most";
    else if (options.separator == '\0')
        error = "--check reads no paths, so -0 has nothing to do";
    return error.empty();
}

// What the options ask for, against the paths given.
bool checkCombination(Options &options, std::string &error)
{
    if (options.task != 0 && options.demo) {
        error = "-N answers in another process's mount namespace; --demo has its own";
        return false;
    }
    // This has to come before the tests of -r, -o and -n: it changes the mode to Table, and
    // without that they would refuse those options for a plain --poll.
    if (options.poll && !checkPoll(options, error))
        return false;
    if (options.raw && (options.mode != Mode::Table || options.json)) {
        error = "-r shapes the text of --table";
        return false;
    }
    if (options.columnsGiven && options.mode != Mode::Table) {
        error = "-o picks the columns of --table, or the members of its JSON records";
        return false;
    }
    // -n is accepted in two cases: for a table written as text, and for --json-lines in any mode.
    // So --table --json -n is refused, --table --json-lines -n passes, and --reverse -n without
    // JSON is refused with the second message.
    if (options.noHeadings && !(options.mode == Mode::Table && !options.json) &&
        !options.jsonLines) {
        error = options.json ? "-n leaves out the schema line of --json-lines; a --json "
                               "document keeps its schema"
                             : "-n leaves out the header row of --table, or the schema line "
                               "of --json-lines";
        return false;
    }
    // Table and Check return here, before "-" is given its meaning and fromStdin is worked out;
    // what follows concerns only Normalize and Reverse.
    if (options.mode == Mode::Table)
        return checkTable(options, error);
    if (options.mode == Mode::Check)
        return checkCheck(options, error);
    // "-" stands for standard input only when it is the sole path; next to others it is a path
    // like them. It is removed from the list after being noted, because it names no file.
    const bool singleDash = options.paths.size() == 1 && options.paths[0] == "-";
    if (singleDash)
        options.paths.clear();
    // Without PATH the demonstration runs its own paths.
    options.fromStdin = singleDash || (options.paths.empty() && !options.demo);
    // -0 only changes how input is split, so it needs fromStdin. With --demo and no PATH nothing
    // is read, hence the separate message asking for the PATH "-".
    if (options.separator == '\0' && !options.fromStdin) {
        error = options.demo ? "-0 is for paths on standard input; with --demo give the PATH -"
                             : "-0 is for paths on standard input; give no PATH, or -";
        return false;
    }
    return true;
}

} // namespace

// Serves both as the header of the table and as the name that -o compares against, so the two
// cannot drift apart. A Column listed in kColumns but without a case here would get "" and be
// matched by an empty name in -o.
const char *columnName(Column column)
{
    switch (column) {
    case Column::From:
        return "FROM";
    case Column::To:
        return "TO";
    case Column::Origin:
        return "ORIGIN";
    case Column::Section:
        return "SECTION";
    case Column::MajMin:
        return "MAJ:MIN";
    case Column::FsRoot:
        return "FSROOT";
    case Column::SectionPath:
        return "SECTION-PATH";
    case Column::Layer:
        return "LAYER";
    }
    return "";
}

// Fills options and returns true, or returns false with the reason in error, which the caller
// passes in empty. It overwrites argv[0] and, as getopt_long may move the paths behind the
// options, can also change the order of argv.
bool parseOptions(int argc, char **argv, Options &options, std::string &error)
{
    // getopt_long names an unknown option, or a value given to an option
    // that takes none, after the program's name.
    argv[0] = const_cast<char *>("quelt-normalize");
    // optind is a global that getopt_long moves forward; starting at 1 skips the program's name,
    // even if an earlier call has moved it.
    optind = 1;
    int code;
    // Given "--poll 500", getopt_long returns 'p' with a null optarg and leaves optind at "500".
    // The test below takes that argument as the value and steps optind over it, so that it is
    // neither scanned again nor kept as a path.
    while ((code = getopt_long(argc, argv, kShortOptions, kLongOptions, nullptr)) != -1) {
        // An optional value cannot stand apart ("--poll 500"); a number
        // right after --poll is its value all the same, since --poll takes
        // no PATH.
        if (code == 'p' && optarg == nullptr && optind < argc && isMilliseconds(argv[optind]))
            optarg = argv[optind++];
        if (!takeOption(code, options, error))
            return false;
    }
    // Once getopt_long has returned -1, optind is at the first argument that is not an option, so
    // what remains are the paths, including those after "--" that begin with a dash.
    for (int i = optind; i < argc; ++i)
        options.paths.emplace_back(argv[i]);
    // Help and version are answered even when the other options conflict, as in --table --explain
    // --help. An option that takeOption refused has already ended the call, so an unknown option
    // beside --help is still bad usage.
    if (options.help || options.version)
        return true;
    return checkCombination(options, error);
}

// One string literal, valid for the whole run and not to be freed. run() prints it with fputs, not
// as a format, so a percent sign would need no doubling. The column names and the option letters
// are written out by hand and have to follow changes to the tables above.
const char *helpText()
{
    return "Usage: quelt-normalize [OPTION...] [--] [PATH...]\n"
           "       quelt-normalize [OPTION...] --table\n"
           "       quelt-normalize [OPTION...] --poll[=MS]\n"
           "       quelt-normalize [OPTION...] --reverse [--] [PATH...]\n"
           "       quelt-normalize --check [FILE]\n"
           "       quelt-normalize --demo [OPTION...] [PATH...]\n"
           "\n"
           "Prints the path under which the running system shows the content that\n"
           "each PATH names where it lies, as libquelt_core finds it in the live\n"
           "mount table and the overlay configuration /ostree/pkgs/system-ovl.conf.\n"
           "Without PATH, or with the one PATH -, the paths are read from standard\n"
           "input, one per line, and answered as soon as no more input is waiting.\n"
           "The PATHs and the paths read go to the library in batches of up to 1000.\n"
           "\n"
           "What an answer means for a rule writer (--explain shows which it is):\n"
           "  bind      the path lies in a mount's content that the system shows at\n"
           "            another place: the answer names the same file there; write\n"
           "            the rule for the answer.\n"
           "              /sysroot/ostree/deploy/os/var/log/x -> /var/log/x\n"
           "  overlay   the path lies in an overlay layer: the answer is its place\n"
           "            in the merged directory, which shows that file unless a\n"
           "            layer above holds one of the same name.\n"
           "              /sysroot/layers/d1/tools-base/bin/x -> /opt/tools/bin/x\n"
           "  kept      no mapping applies, or the path lies on a mount that shows\n"
           "            its content nowhere else: the answer is the path itself, and\n"
           "            a rule names it as it is.\n"
           "              /sysroot/ostree/deploy/os/var/cache/scratch/f, a tmpfs\n"
           "              mounted at .../var/cache/scratch, stays as it is\n"
           "  covered   a mapping begins the path, but another mount covers the\n"
           "            place its answer would name, which would be another file:\n"
           "            the answer is the path itself.\n"
           "              /sysroot/ostree/deploy/os/var/home/a/f stays as it is\n"
           "              while a tmpfs covers /var/home\n"
           "  refused   no answer: an empty result, the reason on standard error\n"
           "            and exit status 1 (3 when the mount table could not be\n"
           "            read); a rule cannot be matched against it.\n"
           "              /var/log/../x: it has a \".\" or \"..\" component\n"
           "After the mapping, /var/tmp/, /var/opt/, /var/srv/ and /var/mnt/ lose\n"
           "their /var where the top-level name shows the same directory (/opt a\n"
           "link to var/opt): /sysroot/ostree/deploy/os/var/opt/x -> /opt/x.\n"
           "\n"
           "Options:\n"
           "      --explain       for each path, the steps behind its answer: /tmproot\n"
           "                      read as /sysroot, the mapping with its from-prefix,\n"
           "                      to-prefix and origin (a mount's file system and\n"
           "                      root, a kept mount point or an overlay section),\n"
           "                      the /var fold; or that none did\n"
           "      --table         the mappings the library builds now, longest\n"
           "                      from-prefix first, with their origin\n"
           "      --reverse       for each PATH of the running system, where it is\n"
           "                      stored: every place whose mapping gives that PATH,\n"
           "                      and which of them holds the file; in text one line\n"
           "                      per PATH: the holder (empty if none), then each\n"
           "                      place after a tab\n"
           "      --check         check the overlay configuration (or FILE) line by\n"
           "                      line, and against the live overlay mounts: each\n"
           "                      problem as FILE:LINE: parse error, error or\n"
           "                      warning, then a summary line\n"
           "  -p, --poll[=MS]     the table, then at each change of the mount table\n"
           "                      or of the overlay configuration the rows that went\n"
           "                      (-) and came (+); for MS milliseconds, until the\n"
           "                      process of -N ends, or until ended\n"
           "  -J, --json          one JSON document: {\"schema\":2,\"records\":[...]},\n"
           "                      one object per path, per mapping or per problem of\n"
           "                      --check\n"
           "      --json-lines    the same objects one per line, after the line\n"
           "                      {\"type\":\"schema\",\"schema\":2}\n"
           "  -n, --noheadings    --table without its header row; --json-lines\n"
           "                      without its schema line\n"
           "  -r, --raw           --table with one space between columns and unsafe\n"
           "                      bytes escaped as \\xHH\n"
           "  -o, --output LIST   the columns of --table: FROM,TO,ORIGIN,SECTION,\n"
           "                      MAJ:MIN,FSROOT (the default), SECTION-PATH, LAYER;\n"
           "                      +LIST adds them to the default; with -J the\n"
           "                      members of its records\n"
           "  -N, --task PID      answer as process PID would, from its mount table\n"
           "                      (/proc/PID/mountinfo) and the overlay configuration\n"
           "                      below its root; --reverse and --check, which look at\n"
           "                      its files, enter its mount namespace and root\n"
           "                      instead (as root)\n"
           "  -0, --null          paths on standard input end with NUL, not newline,\n"
           "                      and so do the results (not with --explain, --json\n"
           "                      or --reverse)\n"
           "      --demo          build a throwaway image-based system in a private\n"
           "                      mount namespace (needs root), show its mappings and\n"
           "                      how typical paths (or the PATHs given) map there, and\n"
           "                      tear it down\n"
           "      --verbose       show the library's log on standard error: once\n"
           "                      refusals and warnings, twice its normal course,\n"
           "                      three times each item, every record as it comes;\n"
           "                      without it, what QUELT_LOG_LEVEL asks for (errors),\n"
           "                      each record once a run, and none that the program\n"
           "                      says in its own words\n"
           "  -q, --quiet         show none of the library's log\n"
           "  -h, --help          show this help and exit\n"
           "  -V, --version       show the version and exit\n"
           "      --              end the options: a PATH after it may begin with -\n"
           "\n"
           "A path is refused when it is empty, has a \".\" or \"..\" component, holds\n"
           "a NUL byte or is 4096 bytes or longer; it is reported on standard error,\n"
           "its result is left empty, and the others are still answered, in input\n"
           "order. The library takes 100 calls at once and one more every 10 ms;\n"
           "when a long input spends that, the program waits for it, and says so\n"
           "once on standard error when the waits add up to more than 0.2 s; a call\n"
           "refused for any other reason is not made again.\n"
           "\n"
           "Names in text output have control bytes and the backslash written as\n"
           "\\xHH (a backslash as \\x5c); -0 and JSON give the exact bytes.\n"
           "\n"
           "Exit status, the same rule for every mode:\n"
           "  0  all done: every path answered, the table written or the check\n"
           "     without error, from the mount table and the overlay configuration\n"
           "     (or none: without its file the system has no overlays)\n"
           "  1  not all done: a path refused, no mapping for --table, an error\n"
           "     found by --check (or a FILE given to it that does not exist), the\n"
           "     process of -N gone, output that could not be written\n"
           "  2  bad usage\n"
           "  3  the mount table could not be read, or the overlay configuration\n"
           "     exists and could not be read (or, but for --check, used): answers\n"
           "     may lack mappings, or were refused; with --json a \"missing\"\n"
           "     record says which and why; 3 wins over 1\n"
           "\n"
           "See quelt-normalize(1).\n";
}

} // namespace quelt_tool
