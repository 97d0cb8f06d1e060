// What the program writes: text for people, or JSON lines for scripts.
#ifndef QUELT_TOOLS_OUTPUT_H
#define QUELT_TOOLS_OUTPUT_H

#include <cstdio>
#include <string>

#include "explanation.h"
#include "options.h"

namespace quelt_tool {

class Output {
public:
    explicit Output(const Options &options);

    // One normalized path: text mode writes the result alone, ended by the
    // input's separator.
    void result(const std::string &path, const std::string &result);

    // A refused path, on standard error; where names its place in the input
    // ("line 3"), or is empty. JSON mode also writes an object for it.
    void refusal(const std::string &where, const std::string &path, const char *reason);

    void explanation(const Explanation &explanation);

    // The whole list, longest from-prefix first.
    void mappings(const MappingList &list);

private:
    void line(const std::string &text);

    bool json_;
    char separator_;
    std::FILE *out_ = stdout;
};

} // namespace quelt_tool

#endif
