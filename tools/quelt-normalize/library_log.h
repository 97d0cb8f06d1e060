// The library's log, hosted by the program: the program defines the log
// function the library calls (log_host.cpp), shows its records on standard
// error as --verbose, -q and QUELT_LOG_LEVEL ask, and keeps what they report
// about the mount table and the overlay configuration, so that a run whose
// mappings could not be read whole says so and ends with status 3.
// Without --verbose each distinct record is shown once a run, not once a
// call, and none that the program says in its own words.
#ifndef QUELT_TOOLS_LIBRARY_LOG_H
#define QUELT_TOOLS_LIBRARY_LOG_H

#include <string>
#include <vector>

namespace quelt_tool {

// A problem of the mappings that the library's records report.
struct Diagnosis {
    // Which mappings are left out: "bind mount" (all those of the mount
    // table), "overlay" (all those of the configuration) or "overlay
    // section" (one section's layers); empty for another error of the
    // library, which leaves no mapping out.
    std::string mappings;
    std::string file;    // what could not be read or used; empty for another error
    std::string reason;  // why, in words
    std::string text;    // the line that says it all
};

// Sets the least level shown from --verbose and -q (verbosity as in
// Options); with --verbose every record is shown, without it each distinct
// one once, and none that the program says itself;
// without either, from QUELT_LOG_LEVEL, errors only when it is unset and,
// said once on standard error, when it is no number.
void setLogThreshold(int verbosity);

// One record of the library, its message formatted; error is errno as
// the library left it when it logged (a failed open's reason).
void takeLogRecord(int level, int module, const char *function, int line, const char *message,
                   int error);

// Says on standard error, in one line each, what the records taken since
// the last call report as a problem of the mappings, each problem once a
// run; returns those it said.
std::vector<Diagnosis> diagnoseLibraryProblems();

// Whether the library has reported such a problem during the run.
bool libraryReportedProblem();

// Whether one of them left mappings out: the mount table or the overlay
// configuration could not be read or used.
bool mappingsMissing();

// The exit status of a run: 3 when mappings were missing, otherwise 1 when
// an input was not answered (allAnswered false) or the library reported
// another error, 0 when all went well.
int runStatus(bool allAnswered);

} // namespace quelt_tool

#endif
