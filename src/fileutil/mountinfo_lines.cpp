/*
 * Turns the text of /proc/self/mountinfo into MountLine records, one for each successful next(). A
 * line is split at its spaces and checked for shape before the escapes in its texts are decoded,
 * so an escaped space or comma never splits a field. One getline() buffer serves all calls and is
 * freed with the reader.
 */
#include "fileutil/mountinfo_lines.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <sys/sysmacros.h>

namespace fileutil {

namespace {

// The table writes a space, a tab, a newline, a backslash and, in the
// super options, a comma or '=' as '\' and three octal digits.
std::string unescape(const std::string &text)
{
    std::string plain;
    for (size_t i = 0; i < text.size(); ++i) {
        // "\040" gives 0 * 64 + 4 * 8 + 0 = 32, a space. The first digit ends at 3 so that the
        // value fits a byte; a backslash without three such digits is kept as it stands.
        if (text[i] == '\\' && i + 3 < text.size() && text[i + 1] >= '0' &&
            text[i + 1] <= '3' && text[i + 2] >= '0' && text[i + 2] <= '7' &&
            text[i + 3] >= '0' && text[i + 3] <= '7') {
            plain += static_cast<char>((text[i + 1] - '0') * 64 + (text[i + 2] - '0') * 8 +
                                       (text[i + 3] - '0'));
            i += 3;
        } else {
            plain += text[i];
        }
    }
    return plain;
}

std::vector<std::string> split(const std::string &text, char separator)
{
    std::vector<std::string> parts;
    size_t begin = 0;
    for (;;) {
        const size_t end = text.find(separator, begin);
        parts.push_back(text.substr(begin, end == std::string::npos ? end : end - begin));
        if (end == std::string::npos)
            return parts;
        begin = end + 1;
    }
}

// "id parent maj:min root mount-point options [optional...] - type source
// super-options"; false for a line of another shape.
bool parseLine(const std::string &text, MountLine &line)
{
    const std::vector<std::string> fields = split(text, ' ');
    // Six fields precede the optional ones, so without any of those the dash is at index 6; three
    // more fields must follow it.
    size_t dash = 6;
    while (dash < fields.size() && fields[dash] != "-")
        ++dash;
    if (fields.size() < 7 || dash + 3 >= fields.size())
        return false;
    unsigned major = 0, minor = 0;
    if (std::sscanf(fields[2].c_str(), "%u:%u", &major, &minor) != 2)
        return false;
    line.device = makedev(major, minor);
    line.mountPoint = unescape(fields[4]);
    line.type = unescape(fields[dash + 1]);
    line.superOptions.clear();
    for (const std::string &option : split(fields[dash + 3], ','))
        line.superOptions.push_back(unescape(option));
    return true;
}

} // namespace

MountTableReader::MountTableReader() : table_(std::fopen("/proc/self/mountinfo", "re")) {}

MountTableReader::~MountTableReader()
{
    // Callers of forEachMountLine() read errno after the reader is gone.
    const int saved = errno;
    std::free(text_);
    errno = saved;
}

bool MountTableReader::next(MountLine &line)
{
    for (;;) {
        // getline() returns -1 at the end and on an error alike; errno, cleared first, tells them
        // apart.
        errno = 0;
        const ssize_t length = getline(&text_, &capacity_, table_.get());
        if (length < 0) {
            if (errno == 0 && std::ferror(table_.get()))
                errno = EIO;
            return false;
        }
        std::string text(text_, static_cast<size_t>(length));
        if (!text.empty() && text.back() == '\n')
            text.pop_back();
        if (parseLine(text, line))
            return true;
    }
}

} // namespace fileutil
