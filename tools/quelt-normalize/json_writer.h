// The JSON shapes of the program's output: one document, or one object a
// line after a line that names the schema.
#ifndef QUELT_TOOLS_JSON_WRITER_H
#define QUELT_TOOLS_JSON_WRITER_H

#include <string>

#include "options.h"

namespace quelt_tool {

// The version of the shape of the JSON objects, which every JSON output
// names.
constexpr int kJsonSchema = 2;

class JsonWriter {
public:
    // With --json writes the beginning of the document,
    // {"schema":2,"records":[; with --json-lines the schema line, unless -n.
    explicit JsonWriter(const Options &options);

    // One object: a line of its own, or the next element of "records".
    void record(const std::string &object);

    // With --json ends the document; once, and nothing after it.
    void close();

private:
    bool lines_;
    bool open_ = true;
    bool first_ = true;
};

} // namespace quelt_tool

#endif
