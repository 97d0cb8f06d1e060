#include "path_input.h"

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <stdexcept>
#include <utility>

namespace quelt_tool {

namespace {

constexpr size_t kBatchSize = 1000;
// How long the input may pause before the paths read so far are answered:
// short enough for a person or a co-process waiting for the answer, long
// enough that a writer in full flow fills whole batches.
constexpr int kIdleMs = 20;
// How long the first path of a batch may wait for the others, when the
// input never pauses that long (tail -f of a busy log).
constexpr std::chrono::milliseconds kBatchWait{100};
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
    std::chrono::steady_clock::time_point due;  // when the batch is answered at the latest
    while (batch.size() < kBatchSize) {
        const bool first = batch.empty();
        if (takeRecord(batch)) {
            if (first)
                due = std::chrono::steady_clock::now() + kBatchWait;
            continue;
        }
        if (ended_)
            break;
        int wait = -1;
        if (!first) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                due - std::chrono::steady_clock::now());
            if (left.count() <= 0)
                break;
            wait = std::min<int>(kIdleMs, static_cast<int>(left.count()));
        }
        if (!readMore(wait))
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
