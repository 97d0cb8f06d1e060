// The problems that quelt-normalize --check finds, and how it writes them:
// one line each and a closing summary, or JSON records.
#ifndef QUELT_TOOLS_CHECK_REPORT_H
#define QUELT_TOOLS_CHECK_REPORT_H

#include <cstddef>
#include <string>
#include <vector>

#include "options.h"

namespace quelt_tool {

enum class Severity {
    ParseError,  // a line the library cannot read: it applies no overlay mapping of the file
    Error,       // mappings left out or wrong
    Warning,     // a line that does not do what it seems to, or may not
};

struct Problem {
    size_t line;  // 0: the file as a whole
    Severity severity;
    std::string text;
    std::string file;  // empty: the file checked
};

struct CheckTally {
    size_t parseErrors = 0, errors = 0, warnings = 0;
};

CheckTally tallied(const std::vector<Problem> &problems);

// "file:line: severity: text" for each problem, then "file: summary".
void writeCheckText(const std::string &shown, const std::vector<Problem> &problems);

// A "problem" record for each, then a "summary" record, which says
// whether the file exists.
void writeCheckJson(const Options &options, const std::string &file,
                    const std::vector<Problem> &problems, bool exists = true);

} // namespace quelt_tool

#endif
