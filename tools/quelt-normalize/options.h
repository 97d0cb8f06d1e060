// The command line of quelt-normalize.
#ifndef QUELT_TOOLS_OPTIONS_H
#define QUELT_TOOLS_OPTIONS_H

#include <string>
#include <vector>

namespace quelt_tool {

enum class Mode {
    Normalize,  // one result per path
    Explain,    // the rewrites behind each result
    Table,      // the mapping list itself
};

struct Options {
    Mode mode = Mode::Normalize;
    bool modeGiven = false;  // --explain or --table was given
    bool json = false;
    bool demo = false;
    char separator = '\n';  // of the paths on standard input; -0: NUL
    int verbosity = 0;      // -1: -q; 1, 2, 3: -v, -vv, -vvv
    bool help = false;
    bool version = false;
    bool fromStdin = false;  // no PATH, or the one PATH "-"
    std::vector<std::string> paths;
};

// Fills options from the command line; false for bad usage, with the
// problem in words in error (empty when getopt_long has printed it).
bool parseOptions(int argc, char **argv, Options &options, std::string &error);

// What --help prints.
const char *helpText();

} // namespace quelt_tool

#endif
