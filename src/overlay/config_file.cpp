#include "overlay/config_file.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <new>
#include <utility>
#include <sys/types.h>

#include "mounts/path_text.h"
#include "normalize/log_sink.h"

namespace {

const char *const kFunction = "parseConfig";

struct FileCloser {
    void operator()(FILE *file) const { std::fclose(file); }
};
using File = std::unique_ptr<FILE, FileCloser>;

// The buffer that getline() grows as it needs; lines have no length limit.
struct LineBuffer {
    char *data = nullptr;
    size_t capacity = 0;
    LineBuffer() = default;
    LineBuffer(const LineBuffer &) = delete;
    LineBuffer &operator=(const LineBuffer &) = delete;
    ~LineBuffer() { std::free(data); }
};

// The next line without its line feed; false when no further line can be
// read. The length comes from getline(), so NUL bytes stay part of the line.
bool readLine(FILE *file, LineBuffer &buffer, std::string &line)
{
    errno = 0;
    const ssize_t length = getline(&buffer.data, &buffer.capacity, file);
    if (length < 0) {
        // Memory exhaustion goes to the caller like everywhere else; any
        // other failure (end of file, a read error) just ends the file.
        if (errno == ENOMEM)
            throw std::bad_alloc();
        return false;
    }
    size_t size = static_cast<size_t>(length);
    if (size > 0 && buffer.data[size - 1] == '\n')
        --size;
    line.assign(buffer.data, size);
    return true;
}

bool isSectionHeader(const std::string &line)
{
    return line.size() >= 2 && line.front() == '[' && line.back() == ']';
}

// The name between the brackets, untrimmed, with '.' standing for '/'.
std::string sectionName(const std::string &header)
{
    std::string name = header.substr(1, header.size() - 2);
    for (char &c : name)
        if (c == '.')
            c = '/';
    return name;
}

enum class LineFault { None, EmptySectionName, NoSection, NoEquals, EmptyKey };

// Stores one line in raw, or tells what is wrong with it. section is the
// current section, empty before the first header.
LineFault takeLine(std::string line, RawConfig &raw, std::string &section)
{
    const size_t comment = line.find('#');
    if (comment != std::string::npos)
        line.erase(comment);
    line = trim(line);
    if (line.empty())
        return LineFault::None;
    if (isSectionHeader(line)) {
        section = sectionName(line);
        if (section.empty())
            return LineFault::EmptySectionName;
        raw[section];  // a section without keys is still a section
        return LineFault::None;
    }
    if (section.empty())
        return LineFault::NoSection;
    const size_t equals = line.find('=');
    if (equals == std::string::npos)
        return LineFault::NoEquals;
    std::string key = trim(line.substr(0, equals));
    if (key.empty())
        return LineFault::EmptyKey;
    raw[section][key] = trim(line.substr(equals + 1));
    return LineFault::None;
}

void logFault(LineFault fault)
{
    switch (fault) {
    case LineFault::EmptySectionName:
        QUELT_LOG(quelt::kLogError, kFunction, "An empty section name was found");
        break;
    case LineFault::NoSection:
        QUELT_LOG(quelt::kLogError, kFunction,
                  "It was found that there was no section before the key-value pair");
        break;
    case LineFault::NoEquals:
        QUELT_LOG(quelt::kLogError, kFunction, "Invalid key-value pairs were found");
        break;
    case LineFault::EmptyKey:
        QUELT_LOG(quelt::kLogError, kFunction, "An empty key name was found");
        break;
    case LineFault::None:
        break;
    }
}

} // namespace

bool readConfigFile(const std::string &path, RawConfig &raw)
{
    errno = 0;
    const File file(std::fopen(path.c_str(), "re"));
    // No memory for the stream is no missing file: it goes to the caller.
    if (!file && errno == ENOMEM)
        throw std::bad_alloc();
    if (!file) {
        QUELT_LOG(quelt::kLogWarning, kFunction, "open file %s failed.", path.c_str());
        return false;
    }
    LineBuffer buffer;
    std::string line;
    std::string section;
    while (readLine(file.get(), buffer, line)) {
        const LineFault fault = takeLine(std::move(line), raw, section);
        if (fault != LineFault::None) {
            logFault(fault);
            return false;
        }
    }
    return true;
}
