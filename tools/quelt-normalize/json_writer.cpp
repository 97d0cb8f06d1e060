#include "json_writer.h"

#include <cstdio>

#include "standard_output.h"

namespace quelt_tool {

namespace {

void write(const std::string &text)
{
    std::fwrite(text.data(), 1, text.size(), stdout);
    noteStandardOutput();
}

} // namespace

JsonWriter::JsonWriter(const Options &options) : lines_(options.jsonLines)
{
    const std::string schema = std::to_string(kJsonSchema);
    if (!lines_)
        write("{\"schema\":" + schema + ",\"records\":[");
    else if (!options.noHeadings)
        write("{\"type\":\"schema\",\"schema\":" + schema + "}\n");
}

void JsonWriter::record(const std::string &object)
{
    if (lines_) {
        write(object + "\n");
        return;
    }
    // Each element on a line of its own, so that a reader of a stream sees
    // it whole before the next one comes.
    write((first_ ? "\n" : ",\n") + object);
    first_ = false;
}

void JsonWriter::close()
{
    if (!open_)
        return;
    open_ = false;
    if (!lines_)
        write(first_ ? "]}\n" : "\n]}\n");
}

} // namespace quelt_tool
