// The library's log, hosted by the program: the program defines the log
// function the library calls (log_host.cpp), shows its records on standard
// error as -v, -q and QUELT_LOG_LEVEL ask, and keeps what they report
// about the mount table and the overlay configuration, so that a run whose
// mappings could not be read whole says so and ends with status 1.
#ifndef QUELT_TOOLS_LIBRARY_LOG_H
#define QUELT_TOOLS_LIBRARY_LOG_H

namespace quelt_tool {

// Sets the least level shown from -v and -q (verbosity as in Options);
// without either, from QUELT_LOG_LEVEL, errors only when it is unset and,
// said once on standard error, when it is no number.
void setLogThreshold(int verbosity);

// One record of the library, its message formatted.
void takeLogRecord(int level, int module, const char *function, int line, const char *message);

// Says on standard error, in one line each, what the records taken since
// the last call report as a problem of the mappings, each problem once a
// run.
void diagnoseLibraryProblems();

// Whether the library has reported such a problem during the run.
bool libraryReportedProblem();

} // namespace quelt_tool

#endif
