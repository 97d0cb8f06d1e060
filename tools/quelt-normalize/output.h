// What the program writes: text for people and for scripts, or JSON lines.
#ifndef QUELT_TOOLS_OUTPUT_H
#define QUELT_TOOLS_OUTPUT_H

#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "explanation.h"
#include "json_writer.h"
#include "library_log.h"
#include "options.h"
#include "path_checks.h"
#include "reverse.h"

namespace quelt_tool {

class Output {
public:
    // With --json, writes the beginning of the document; with --json-lines
    // the line that names the schema (not with -n).
    explicit Output(const Options &options);

    // With --json, ends the document: call it once, after the last record.
    void close();

    // One normalized path: text mode writes the result alone, ended by the
    // input's separator.
    void result(const std::string &path, const std::string &result);

    // A refused path: the reason on standard error, where naming its place
    // in the input ("line 3") or empty; in the output, a record that keeps
    // the results in line with the input (an empty one in text mode).
    void refusal(const std::string &where, const std::string &path, const Refusal &reason);

    void explanation(const Explanation &explanation);

    // The whole list, longest from-prefix first; "no mappings" goes to
    // standard error.
    void mappings(const MappingList &list);

    // Where a path is stored: its places, or with where as for refusal()
    // why it was refused. In text one line for each path, so that the
    // answers pair with the inputs: the place that holds it (empty when
    // none does), then each place after a tab; an empty line when refused.
    void reversal(const std::string &where, const MappingList &list, const Reversal &reversal);

    // With --json, a record for each problem of the mappings that the
    // library reported (standard error has said it already).
    void missing(const std::vector<Diagnosis> &diagnoses);

    // Writes what is buffered, so that a reader waiting for it gets it;
    // false once standard output has failed (its reader gone, say).
    bool flush();

private:
    void line(const std::string &text);
    void json(const std::string &object);
    void sayRefused(const std::string &where, const std::string &path, const Refusal &reason);
    void record(const std::string &text);  // ended by the input's separator

    const Options &options_;
    std::optional<JsonWriter> json_;
};

} // namespace quelt_tool

#endif
