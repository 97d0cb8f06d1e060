/*
 * Writes a list of problems to the user, as text through printf or as records through a
 * JsonWriter. Both forms keep the order of the list and end with a summary that tallied counts
 * from the same list, so the numbers agree with what was written above them.
 */
#include "check_report.h"

#include <cstdio>
#include <utility>

#include "json_text.h"
#include "json_writer.h"
#include "text_cells.h"

namespace quelt_tool {

namespace {

// The names are part of both the text and the JSON output.
const char *severityName(Severity severity)
{
    switch (severity) {
    case Severity::ParseError:
        return "parse error";
    case Severity::Error:
        return "error";
    case Severity::Warning:
        return "warning";
    }
    // An enum can hold a value that none of the cases names, so the function needs a return after
    // the switch.
    return "";
}

// 1 gives "1 error", 2 gives "2 errors"; the plural is a plain "s", so what must be a word that
// forms it that way.
std::string counted(size_t n, const char *what)
{
    return std::to_string(n) + " " + what + (n == 1 ? "" : "s");
}

// Leaves out the kinds that did not occur: no parse error, 2 errors and 1 warning give "2 errors,
// 1 warning".
std::string summaryText(const CheckTally &t)
{
    std::string text;
    const std::pair<size_t, const char *> parts[] = {
        {t.parseErrors, "parse error"}, {t.errors, "error"}, {t.warnings, "warning"}};
    for (const auto &[n, what] : parts) {
        if (n != 0)
            text += (text.empty() ? "" : ", ") + counted(n, what);
    }
    if (text.empty())
        return "no problem found";
    if (t.parseErrors != 0)
        text += " (with a parse error the library applies none of the file's overlay mappings)";
    return text;
}

} // namespace

CheckTally tallied(const std::vector<Problem> &problems)
{
    CheckTally t;
    // The conditional picks one of three counters of the same type and so yields the counter
    // itself, which ++ can change. A severity that is neither of the first two counts as a
    // warning.
    for (const Problem &p : problems)
        ++(p.severity == Severity::ParseError ? t.parseErrors
           : p.severity == Severity::Error  ? t.errors
                                            : t.warnings);
    return t;
}

// Expects shown to be printable already; it is written as it stands.
void writeCheckText(const std::string &shown, const std::vector<Problem> &problems)
{
    for (const Problem &problem : problems) {
        const std::string file = problem.file.empty() ? shown : problem.file;
        const std::string line = problem.line == 0 ? "" : ":" + std::to_string(problem.line);
        std::printf("%s%s: %s: %s\n", file.c_str(), line.c_str(), severityName(problem.severity),
                    problem.text.c_str());
    }
    std::printf("%s: %s\n", shown.c_str(), summaryText(tallied(problems)).c_str());
}

void writeCheckJson(const Options &options, const std::string &file,
                    const std::vector<Problem> &problems, bool exists)
{
    JsonWriter json(options);
    for (const Problem &p : problems) {
        const std::string line = p.line == 0 ? "null" : std::to_string(p.line);
        json.record("{\"type\":\"problem\"," +
                    jsonPathMembers("file", p.file.empty() ? &file : &p.file) +
                    ",\"line\":" + line +
                    ",\"severity\":" + jsonString(severityName(p.severity)) +
                    ",\"message\":" + jsonString(p.text) + "}");
    }
    const CheckTally t = tallied(problems);
    // Written also when the list is empty, so the output has a summary in any case.
    json.record("{\"type\":\"summary\"," + jsonPathMembers("file", &file) +
                ",\"parse_errors\":" + std::to_string(t.parseErrors) +
                ",\"errors\":" + std::to_string(t.errors) +
                ",\"warnings\":" + std::to_string(t.warnings) +
                ",\"exists\":" + (exists ? "true" : "false") + "}");
    json.close();
}

} // namespace quelt_tool
