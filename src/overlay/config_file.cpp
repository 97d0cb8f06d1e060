#include "overlay/config_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <new>
#include <string_view>

#include "base/c_resources.h"
#include "base/log_sink.h"
#include "base/path_text.h"

namespace quelt {

namespace {

const char *const kFunction = "parseConfig";

// Reads a file into the arena and hands out its lines, without their line
// feed, as views into it that stay valid as long as the arena. Lines have
// no length limit and keep their NUL bytes; a last line without a line
// feed counts. The file is read as the lines are taken, so nothing beyond
// the line that ends the reading is looked at. A read error ends the file
// like its end does.
class LineReader {
public:
    LineReader(int fd, CallArena &arena) : fd_(fd), arena_(arena)
    {
        struct stat status {};
        const bool sized = fstat(fd, &status) == 0 && status.st_size > 0;
        // Room for all of a regular file, and one byte to see its end.
        grow(sized ? static_cast<size_t>(status.st_size) + 1 : 4096);
    }

    // The next line; false when there is none.
    bool next(std::string_view &line)
    {
        while (true) {
            void *feed = std::memchr(data_ + scanned_, '\n', filled_ - scanned_);
            if (feed != nullptr) {
                const size_t end = static_cast<size_t>(static_cast<char *>(feed) - data_);
                line = std::string_view(data_ + begin_, end - begin_);
                begin_ = scanned_ = end + 1;
                return true;
            }
            scanned_ = filled_;
            if (!readMore()) {
                if (begin_ == filled_)
                    return false;
                line = std::string_view(data_ + begin_, filled_ - begin_);
                begin_ = scanned_ = filled_;
                return true;
            }
        }
    }

    // The same bytes as line, writable.
    char *writable(std::string_view line) { return data_ + (line.data() - data_); }

private:
    // A new block with the unfinished line at its start.
    void grow(size_t capacity)
    {
        char *block = static_cast<char *>(arena_.resource()->allocate(capacity, 1));
        const size_t pending = filled_ - begin_;
        if (pending > 0)
            std::memcpy(block, data_ + begin_, pending);
        data_ = block;
        capacity_ = capacity;
        scanned_ -= begin_;
        filled_ = pending;
        begin_ = 0;
    }

    // False at the end of the file or on a read error.
    bool readMore()
    {
        if (filled_ == capacity_)
            grow(2 * capacity_);
        while (true) {
            const ssize_t n = read(fd_, data_ + filled_, capacity_ - filled_);
            if (n > 0) {
                filled_ += static_cast<size_t>(n);
                return true;
            }
            if (n < 0 && errno == EINTR)
                continue;
            return false;
        }
    }

    int fd_;
    CallArena &arena_;
    char *data_ = nullptr;
    size_t capacity_ = 0;
    size_t filled_ = 0;   // bytes read into the block
    size_t begin_ = 0;    // start of the line not handed out yet
    size_t scanned_ = 0;  // no line feed before this, from begin_ on
};

bool isSectionHeader(std::string_view line)
{
    return line.size() >= 2 && line.front() == '[' && line.back() == ']';
}

// The name between the brackets, untrimmed, with '.' standing for '/':
// rewritten where it lies, in the reader's block.
std::string_view sectionName(std::string_view header, LineReader &reader)
{
    const std::string_view name = header.substr(1, header.size() - 2);
    char *text = reader.writable(name);
    for (size_t i = 0; i < name.size(); ++i)
        if (text[i] == '.')
            text[i] = '/';
    return name;
}

enum class LineFault { None, EmptySectionName, NoSection, NoEquals, EmptyKey };

// Where the lines of one file go.
struct Reading {
    RawConfig &raw;
    LineReader &reader;
    RawSection *section = nullptr;  // the current one; none before the first header
};

// Stores one line, or tells what is wrong with it.
LineFault takeLine(std::string_view line, Reading &reading)
{
    line = trimmedView(line.substr(0, line.find('#')));
    if (line.empty())
        return LineFault::None;
    if (isSectionHeader(line)) {
        const std::string_view name = sectionName(line, reading.reader);
        if (name.empty())
            return LineFault::EmptySectionName;
        // A section without keys is still a section; a header seen before
        // reopens its section.
        reading.section = &reading.raw[name];
        return LineFault::None;
    }
    if (reading.section == nullptr)
        return LineFault::NoSection;
    const size_t equals = line.find('=');
    if (equals == std::string_view::npos)
        return LineFault::NoEquals;
    const std::string_view key = trimmedView(line.substr(0, equals));
    if (key.empty())
        return LineFault::EmptyKey;
    // The last occurrence of a key wins.
    reading.section->insert_or_assign(key, trimmedView(line.substr(equals + 1)));
    return LineFault::None;
}

void logFault(LineFault fault)
{
    switch (fault) {
    case LineFault::EmptySectionName:
        QUELT_LOG(kLogError, kFunction, "An empty section name was found");
        break;
    case LineFault::NoSection:
        QUELT_LOG(kLogError, kFunction,
                  "It was found that there was no section before the key-value pair");
        break;
    case LineFault::NoEquals:
        QUELT_LOG(kLogError, kFunction, "Invalid key-value pairs were found");
        break;
    case LineFault::EmptyKey:
        QUELT_LOG(kLogError, kFunction, "An empty key name was found");
        break;
    case LineFault::None:
        break;
    }
}

} // namespace

bool readRawConfig(const std::string &path, RawConfig &raw, CallArena &arena)
{
    errno = 0;
    const Fd file(open(path.c_str(), O_RDONLY | O_CLOEXEC));
    // No memory to open the file is no missing file: it goes to the caller.
    if (file.get() < 0 && errno == ENOMEM)
        throw std::bad_alloc();
    if (file.get() < 0) {
        QUELT_LOG(kLogWarning, kFunction, "open file %s failed.", path.c_str());
        return false;
    }
    LineReader reader(file.get(), arena);
    Reading reading{raw, reader, nullptr};
    std::string_view line;
    while (reader.next(line)) {
        const LineFault fault = takeLine(line, reading);
        if (fault != LineFault::None) {
            logFault(fault);
            return false;
        }
    }
    return true;
}

} // namespace quelt
