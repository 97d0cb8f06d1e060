// quelt-normalize --check: the overlay configuration file, line by line,
// and against the overlays mounted at the directories it names.
#ifndef QUELT_TOOLS_CHECK_H
#define QUELT_TOOLS_CHECK_H

#include "options.h"

namespace quelt_tool {

// Checks the file of options (the library's configuration file when none
// is given) and writes each problem as "file:line: problem", or "file:
// problem" for one of the whole file. 0 when there is none, 1 otherwise.
int runCheck(const Options &options);

} // namespace quelt_tool

#endif
