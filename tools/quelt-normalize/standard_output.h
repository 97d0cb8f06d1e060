// Standard output as the program writes it. The first write that fails is
// kept with its reason: a run whose reader has gone stops reading paths
// nobody will see answered (also where SIGPIPE is ignored, as under
// systemd), and says at the end why the output is incomplete.
#ifndef QUELT_TOOLS_STANDARD_OUTPUT_H
#define QUELT_TOOLS_STANDARD_OUTPUT_H

namespace quelt_tool {

// Keeps the reason of a write to standard output that has just failed;
// call it right after each write, while errno still tells why.
void noteStandardOutput();

// Writes what is buffered; false once a write to standard output has failed.
bool flushStandardOutput();

// Flushes standard output and returns status, or 1 after saying on
// standard error why standard output could not take everything.
int finishStandardOutput(int status);

} // namespace quelt_tool

#endif
