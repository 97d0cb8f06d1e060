// What the program does with its input, once the options are read.
#ifndef QUELT_TOOLS_COMMANDS_H
#define QUELT_TOOLS_COMMANDS_H

#include "options.h"
#include "output.h"
#include "path_input.h"

namespace quelt_tool {

// Normalizes, or explains, every path of input, in order. The exit status:
// 0, or 1 when a path was refused or something failed.
int runPaths(const Options &options, PathInput &input, Output &output);

// Writes the live mapping list; 0, or 1 when it cannot be read.
int runTable(Output &output);

// Sets the log threshold of the stand-in logging library from -v and -q;
// without either, errors only unless QUELT_LOG_LEVEL says otherwise.
void applyVerbosity(int verbosity);

} // namespace quelt_tool

#endif
