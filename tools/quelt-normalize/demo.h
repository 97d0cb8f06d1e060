// quelt-normalize --demo: the library at work in a throwaway image-based
// system (demo_layout.h), torn down afterwards, also when interrupted.
#ifndef QUELT_TOOLS_DEMO_H
#define QUELT_TOOLS_DEMO_H

#include "options.h"

namespace quelt_tool {

// Needs root. Builds the layout in a private mount namespace, runs the
// mode of options inside it (without --explain or --table: the table, then
// the explanation of each path) on the paths given, on standard input
// ("-") or on demoPaths(), and tears it down. The exit status as for the
// same options outside; the program ends by the signal when interrupted.
int runDemo(const Options &options);

} // namespace quelt_tool

#endif
