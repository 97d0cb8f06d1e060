// Where the paths come from: the command line, or a stream of paths each
// ended by a separator, read in batches.
#ifndef QUELT_TOOLS_PATH_INPUT_H
#define QUELT_TOOLS_PATH_INPUT_H

#include <string>
#include <vector>

namespace quelt_tool {

class PathInput {
public:
    // The paths of the command line, in batches of up to 1000.
    explicit PathInput(std::vector<std::string> paths);
    // Paths each ended by separator (the last one may lack it), read from
    // the descriptor fd in batches of up to 1000. A batch holds the paths
    // that are there when the one before is answered, or the first that
    // comes after it: it ends as soon as no more input is waiting.
    PathInput(int fd, char separator);
    // The same, from a text read beforehand.
    PathInput(std::string text, char separator);

    // The next batch; false when the input is used up. Throws
    // std::runtime_error when the input cannot be read.
    bool next(std::vector<std::string> &batch);

    // Names input number `number` (from 1) in a message: "line 3" or
    // "path 3"; empty for the command line, where the path says it all.
    std::string where(size_t number) const;

private:
    bool takeRecord(std::vector<std::string> &batch);
    // Reads what is there, waiting at most wait_ms (-1: until something
    // comes, 0: not at all); false when nothing came in time.
    bool readMore(int wait_ms);

    std::vector<std::string> arguments_;
    size_t taken_ = 0;  // of arguments_
    bool stream_ = false;
    int fd_ = -1;
    bool ended_ = false;
    std::string buffer_;
    size_t start_ = 0;  // of the records not taken yet
    char separator_ = '\n';
};

} // namespace quelt_tool

#endif
