// The command line of quelt-normalize.
#ifndef QUELT_TOOLS_OPTIONS_H
#define QUELT_TOOLS_OPTIONS_H

#include <sys/types.h>

#include <string>
#include <vector>

namespace quelt_tool {

enum class Mode {
    Normalize,  // one result per path
    Table,      // the mapping list itself
    Reverse,    // where the running system's paths are stored
    Check,      // the overlay configuration file, line by line
};

// The columns of --table: the default set, then those that -o names alone.
enum class Column { From, To, Origin, Section, MajMin, FsRoot, SectionPath, Layer };

struct Options {
    Mode mode = Mode::Normalize;
    bool explain = false;  // the steps behind each answer
    bool json = false;       // -J or --json-lines
    bool jsonLines = false;  // --json-lines: one object a line, not one document
    bool demo = false;
    bool noHeadings = false;  // --table: no header row; --json-lines: no schema line
    bool raw = false;         // --table: one space between columns, unsafe bytes escaped
    std::vector<Column> columns{Column::From,    Column::To,     Column::Origin,
                                Column::Section, Column::MajMin, Column::FsRoot};
    // -o given: with --json it picks the members of the mapping records;
    // with a leading '+' (columnsAdded) they come after all the others.
    bool columnsGiven = false;
    bool columnsAdded = false;
    char separator = '\n';  // of the paths on standard input; -0: NUL
    int verbosity = 0;      // -1: -q; 1, 2, 3: --verbose once, twice, three times
    bool help = false;
    bool version = false;
    bool fromStdin = false;  // no PATH, or the one PATH "-"
    std::vector<std::string> paths;  // for --check: the file, if given
    pid_t task = 0;                  // -N: the process whose mount namespace answers
    bool poll = false;               // -p: the table again at each change
    long long pollMs = -1;           // -p MS: how long; < 0: until ended
};

// Fills options from the command line; false for bad usage, with the
// problem in words in error (empty when getopt_long has printed it).
bool parseOptions(int argc, char **argv, Options &options, std::string &error);

// What --help prints.
const char *helpText();

// The name of a column, as -o takes it and the header row shows it.
const char *columnName(Column column);

} // namespace quelt_tool

#endif
