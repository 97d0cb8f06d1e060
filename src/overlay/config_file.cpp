#include "overlay/config_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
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

// The text of an error number.
std::string errorText(int error)
{
    char buffer[128];
    return strerror_r(error, buffer, sizeof buffer);
}

// What a file that is no regular file is, in words.
std::string kindText(mode_t mode)
{
    if (S_ISDIR(mode))
        return errorText(EISDIR);
    if (S_ISFIFO(mode))
        return "Is a FIFO";
    if (S_ISCHR(mode))
        return "Is a character device";
    if (S_ISBLK(mode))
        return "Is a block device";
    if (S_ISSOCK(mode))
        return "Is a socket";
    return "Is no regular file";
}

// Whether two fstat() answers describe the same version of a file.
bool sameVersion(const struct stat &a, const struct stat &b)
{
    return a.st_size == b.st_size && a.st_mtim.tv_sec == b.st_mtim.tv_sec &&
           a.st_mtim.tv_nsec == b.st_mtim.tv_nsec && a.st_ctim.tv_sec == b.st_ctim.tv_sec &&
           a.st_ctim.tv_nsec == b.st_ctim.tv_nsec;
}

// Room in the arena for one reading of a file, kept from one reading to
// the next.
struct Room {
    char *data = nullptr;
    size_t capacity = 0;
    size_t size = 0;  // bytes read

    // At least capacity bytes, the first size of them kept.
    void reserve(size_t wanted, CallArena &arena)
    {
        if (wanted <= capacity)
            return;
        char *block = static_cast<char *>(arena.resource()->allocate(wanted, 1));
        if (size > 0)
            std::memcpy(block, data, size);
        data = block;
        capacity = wanted;
    }
};

// Reads the file from its start into room: all of it, or the first
// kConfigFileLimit + 1 bytes when it holds more. hint is the size fstat()
// gave. False, with errno set, on a read error.
bool readFromStart(int fd, size_t hint, Room &room, CallArena &arena)
{
    constexpr size_t kMost = kConfigFileLimit + 1;
    room.size = 0;
    // Room for all of the file as fstat() sized it, and one byte to see its
    // end.
    room.reserve(std::min(std::max<size_t>(hint + 1, 4096), kMost), arena);
    while (room.size < kMost) {
        if (room.size == room.capacity)
            room.reserve(std::min(2 * room.capacity, kMost), arena);
        const ssize_t n = pread(fd, room.data + room.size, room.capacity - room.size,
                                static_cast<off_t>(room.size));
        if (n > 0) {
            room.size += static_cast<size_t>(n);
            continue;
        }
        if (n == 0)
            return true;
        if (errno != EINTR)
            return false;
    }
    return true;
}

// Hands out the lines of a text, without their line feed, as views into
// it. Lines have no length limit and keep their NUL bytes; a last line
// without a line feed counts.
class LineReader {
public:
    LineReader(char *data, size_t size) : data_(data), size_(size) {}

    // The next line; false when there is none.
    bool next(std::string_view &line)
    {
        if (begin_ == size_)
            return false;
        const void *feed = std::memchr(data_ + begin_, '\n', size_ - begin_);
        const size_t end =
            feed != nullptr ? static_cast<size_t>(static_cast<const char *>(feed) - data_) : size_;
        line = std::string_view(data_ + begin_, end - begin_);
        begin_ = feed != nullptr ? end + 1 : end;
        return true;
    }

    // The same bytes as line, writable.
    char *writable(std::string_view line) { return data_ + (line.data() - data_); }

private:
    char *data_;
    size_t size_;
    size_t begin_ = 0;  // start of the line not handed out yet
};

bool isSectionHeader(std::string_view line)
{
    return line.size() >= 2 && line.front() == '[' && line.back() == ']';
}

// The name between the brackets, untrimmed, with '.' standing for '/':
// rewritten where it lies, in the reader's text.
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

bool holdsNul(std::string_view text)
{
    return text.find('\0') != std::string_view::npos;
}

// Stores one line, or tells what is wrong with it; line tells what the line
// is. A line holding a NUL byte is for the caller to turn away first.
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

// A failure to open or read the file, with its reason.
bool refused(ConfigText &file, int error, std::string reason)
{
    file.error = error;
    file.reason = std::move(reason);
    return false;
}

} // namespace

bool readConfigText(const std::string &path, ConfigText &file, CallArena &arena)
{
    errno = 0;
    // Without blocking: a FIFO without a writer would hold open() up, and a
    // terminal would become the caller's.
    const Fd fd(open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
    // No memory to open the file is no missing file: it goes to the caller.
    if (!fd.valid() && errno == ENOMEM)
        throw std::bad_alloc();
    if (!fd.valid())
        return refused(file, errno, errno == ENOENT ? std::string() : errorText(errno));
    struct stat before {};
    if (fstat(fd.get(), &before) != 0)
        return refused(file, errno, errorText(errno));
    if (!S_ISREG(before.st_mode))
        return refused(file, S_ISDIR(before.st_mode) ? EISDIR : EINVAL, kindText(before.st_mode));
    const std::string tooLarge = "larger than " + std::to_string(kConfigFileLimit) + " bytes";

    // Each reading reads the file twice and stands when both give the same
    // bytes and fstat() saw no change from before the first to after the
    // second: a rewrite that was under way when the first began shows in
    // the bytes, one that began later in the file's times.
    Room first, second;
    for (int reading = 1; reading <= kConfigReadings; ++reading) {
        if (before.st_size > static_cast<off_t>(kConfigFileLimit))
            return refused(file, EFBIG, tooLarge);
        const auto hint = static_cast<size_t>(before.st_size);
        if (!readFromStart(fd.get(), hint, first, arena) ||
            !readFromStart(fd.get(), hint, second, arena))
            return refused(file, errno, errorText(errno));
        if (first.size > kConfigFileLimit || second.size > kConfigFileLimit)
            return refused(file, EFBIG, tooLarge);
        struct stat after {};
        if (fstat(fd.get(), &after) != 0)
            return refused(file, errno, errorText(errno));
        if (sameVersion(before, after) && first.size == second.size &&
            std::memcmp(first.data, second.data, first.size) == 0) {
            file.data = first.data;
            file.size = first.size;
            return true;
        }
        before = after;
    }
    file.data = second.data;
    file.size = second.size;
    file.settled = false;
    return true;
}

bool readRawConfig(const std::string &path, RawConfig &raw, CallArena &arena)
{
    ConfigText file;
    if (!readConfigText(path, file, arena)) {
        if (file.reason.empty())
            QUELT_LOG(kLogWarning, kFunction, "open file %s failed.", path.c_str());
        else
            QUELT_LOG(kLogWarning, kFunction, "open file %s failed: %s.", path.c_str(),
                      file.reason.c_str());
        return false;
    }
    if (!file.settled)
        QUELT_LOG(kLogWarning, kFunction,
                  "file %s changed while it was read, %d times; the last reading is used",
                  path.c_str(), kConfigReadings);
    LineReader reader(file.data, file.size);
    Reading reading{raw, reader, nullptr};
    std::string_view text;
    RawLine line;
    for (size_t number = 1; reader.next(text); ++number) {
        if (holdsNul(text)) {
            QUELT_LOG(kLogError, kFunction, "A NUL byte was found in line %zu", number);
            return false;
        }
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
    ConfigText file;
    if (!readConfigText(path, file, arena)) {
        errno = file.error;
        return false;
    }
    LineReader reader(file.data, file.size);
    Reading reading{raw, reader, nullptr};
    std::string_view text;
    std::string_view written, section;  // of the current section
    while (reader.next(text)) {
        RawLine line;
        line.number = lines.size() + 1;
        // A copy as it stands: the header's name is rewritten where it lies.
        line.text = arena.copy(text);
        line.nul = holdsNul(text);
        if (!line.nul)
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
