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

// Where the lines of one file go.
struct Reading {
    RawConfig &raw;
    LineReader &reader;
    RawSection *section = nullptr;  // the current one; none before the first header
};

// Stores one line, or tells what is wrong with it; line tells what the line
// is.
LineFault takeLine(std::string_view text, Reading &reading, RawLine &line)
{
    text = trimmedView(text.substr(0, text.find('#')));
    if (text.empty())
        return LineFault::None;
    if (isSectionHeader(text)) {
        line.header = true;
        line.written = text.substr(1, text.size() - 2);
        if (line.written.empty())
            return LineFault::EmptySectionName;
        line.section = sectionName(text, reading.reader);
        // A section without keys is still a section; a header seen before
        // reopens its section.
        reading.section = &reading.raw[line.section];
        return LineFault::None;
    }
    if (reading.section == nullptr)
        return LineFault::NoSection;
    const size_t equals = text.find('=');
    if (equals == std::string_view::npos)
        return LineFault::NoEquals;
    line.key = trimmedView(text.substr(0, equals));
    if (line.key.empty())
        return LineFault::EmptyKey;
    line.value = trimmedView(text.substr(equals + 1));
    // The last occurrence of a key wins.
    reading.section->insert_or_assign(line.key, line.value);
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
    std::string_view text;
    RawLine line;
    while (reader.next(text)) {
        const LineFault fault = takeLine(text, reading, line);
        if (fault != LineFault::None) {
            logFault(fault);
            return false;
        }
    }
    return true;
}

bool readRawLines(const std::string &path, std::pmr::vector<RawLine> &lines, RawConfig &raw,
                  CallArena &arena)
{
    const Fd file(open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (file.get() < 0)
        return false;
    LineReader reader(file.get(), arena);
    Reading reading{raw, reader, nullptr};
    std::string_view text;
    std::string_view written, section;  // of the current section
    while (reader.next(text)) {
        RawLine line;
        line.number = lines.size() + 1;
        // A copy as it stands: the header's name is rewritten where it lies.
        line.text = arena.copy(text);
        line.fault = takeLine(text, reading, line);
        if (line.header) {
            line.written = line.text.substr(static_cast<size_t>(line.written.data() - text.data()),
                                            line.written.size());
            if (line.fault == LineFault::None) {
                written = line.written;
                section = line.section;
            }
        } else if (!line.key.empty()) {
            line.written = written;
            line.section = section;
        }
        lines.push_back(line);
    }
    return true;
}

} // namespace quelt
