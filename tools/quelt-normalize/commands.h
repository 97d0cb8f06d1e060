// What the program does with its input, once the options are read.
#ifndef QUELT_TOOLS_COMMANDS_H
#define QUELT_TOOLS_COMMANDS_H

#include "options.h"
#include "output.h"
#include "path_input.h"

namespace quelt_tool {

// Normalizes, or explains, every path of input, in order, writing each
// batch's answers as soon as they are there. The exit status: 0; 1 when
// a path was refused or something failed; 3 when the library reported that
// the mount table or the overlay configuration could not be read or used,
// so that answers may lack mappings (or were refused).
int runPaths(const Options &options, PathInput &input, Output &output);

// Writes the live mapping list; 0, 1 or 3 as for runPaths, 1 also when
// there is no mapping.
int runTable(Output &output);

// --poll: writes the live mapping list, then at each change of the mount
// table or of the overlay configuration the rows that went and came, for
// the seconds that options give or until a signal ends it; 0, or 1 when
// the changes cannot be watched or standard output fails.
int runPoll(const Options &options);

// Writes where each path of input is stored; 0, 1 or 3 as for runPaths.
int runReverse(PathInput &input, Output &output);

} // namespace quelt_tool

#endif
