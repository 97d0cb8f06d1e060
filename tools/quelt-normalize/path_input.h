// Where the paths come from: the command line, or a stream of paths each
// ended by a separator, read in batches.
#ifndef QUELT_TOOLS_PATH_INPUT_H
#define QUELT_TOOLS_PATH_INPUT_H

#include <istream>
#include <string>
#include <vector>

namespace quelt_tool {

class PathInput {
public:
    // The paths of the command line: one batch, each path normalized by
    // itself.
    explicit PathInput(std::vector<std::string> paths);
    // Paths each ended by separator (the last one may lack it), in batches
    // of up to 1000.
    PathInput(std::istream &in, char separator);

    // The next batch; false when the input is used up.
    bool next(std::vector<std::string> &batch);

    // True for the command line's paths.
    bool singly() const { return in_ == nullptr; }

    // Names input number `number` (from 1) in a message: "line 3" or
    // "path 3"; empty for the command line, where the path says it all.
    std::string where(size_t number) const;

private:
    std::vector<std::string> arguments_;
    std::istream *in_ = nullptr;
    char separator_ = '\n';
};

} // namespace quelt_tool

#endif
