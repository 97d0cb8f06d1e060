#include "path_input.h"

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <utility>

namespace quelt_tool {

namespace {

constexpr size_t kBatchSize = 1000;
constexpr size_t kReadSize = 65536;

} // namespace

PathInput::PathInput(std::vector<std::string> paths) : arguments_(std::move(paths)) {}

PathInput::PathInput(int fd, char separator) : stream_(true), fd_(fd), separator_(separator) {}

PathInput::PathInput(std::string text, char separator)
    : stream_(true), ended_(true), buffer_(std::move(text)), separator_(separator)
{
}

bool PathInput::takeRecord(std::vector<std::string> &batch)
{
    const size_t end = buffer_.find(separator_, start_);
    if (end == std::string::npos) {
        if (!ended_ || start_ == buffer_.size())
            return false;
        batch.push_back(buffer_.substr(start_));  // the last path lacks its separator
        start_ = buffer_.size();
        return true;
    }
    batch.push_back(buffer_.substr(start_, end - start_));
    start_ = end + 1;
    return true;
}

bool PathInput::readMore(int wait_ms)
{
    // What is taken goes, so the buffer holds one unfinished record at most.
    buffer_.erase(0, start_);
    start_ = 0;
    for (;;) {
        pollfd input = {fd_, POLLIN, 0};
        const int ready = poll(&input, 1, wait_ms);
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready < 0)
            throw std::runtime_error(std::string("cannot read standard input: ") +
                                     std::strerror(errno));
        if (ready == 0)
            return false;
        char block[kReadSize];
        const ssize_t n = read(fd_, block, sizeof block);
        if (n < 0 && (errno == EINTR || errno == EAGAIN))
            continue;
        if (n < 0)
            throw std::runtime_error(std::string("cannot read standard input: ") +
                                     std::strerror(errno));
        if (n == 0)
            ended_ = true;
        buffer_.append(block, static_cast<size_t>(n));
        return true;
    }
}

bool PathInput::next(std::vector<std::string> &batch)
{
    batch.clear();
    if (!stream_) {
        const size_t end = std::min(arguments_.size(), taken_ + kBatchSize);
        for (; taken_ < end; ++taken_)
            batch.push_back(std::move(arguments_[taken_]));
        return !batch.empty();
    }
    // A batch holds what is already there: the program waits for input
    // only while it has nothing to answer, so that a writer that waits for
    // an answer gets it at once, and one in full flow fills whole batches.
    while (batch.size() < kBatchSize) {
        if (takeRecord(batch))
            continue;
        if (ended_ || !readMore(batch.empty() ? -1 : 0))
            break;
    }
    return !batch.empty();
}

std::string PathInput::where(size_t number) const
{
    if (!stream_)
        return {};
    return (separator_ == '\n' ? "line " : "path ") + std::to_string(number);
}

} // namespace quelt_tool
