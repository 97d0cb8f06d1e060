#include "fileutil/overlay_layers.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/sysmacros.h>
#include <vector>

#include "base/c_resources.h"

namespace fileutil {

namespace {

// The mount table writes a space, a tab, a newline, a backslash and, in
// the super options, a comma or '=' as '\' and three octal digits.
std::string unescape(const std::string &text)
{
    std::string plain;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\\' && i + 3 < text.size() &&
            text[i + 1] >= '0' && text[i + 1] <= '3' && text[i + 2] >= '0' && text[i + 2] <= '7' &&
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

// The upper and work directories of one mountinfo line, when it is an
// overlay of device.
std::vector<std::string> writtenLayers(const std::string &line, dev_t device)
{
    const std::vector<std::string> fields = split(line, ' ');
    size_t dash = 6;
    while (dash < fields.size() && fields[dash] != "-")
        ++dash;
    if (fields.size() < 7 || dash + 3 >= fields.size() || fields[dash + 1] != "overlay")
        return {};
    unsigned major = 0, minor = 0;
    if (std::sscanf(fields[2].c_str(), "%u:%u", &major, &minor) != 2 ||
        makedev(major, minor) != device)
        return {};
    std::vector<std::string> layers;
    for (const std::string &option : split(fields[dash + 3], ',')) {
        for (const char *key : {"upperdir=", "workdir="}) {
            if (option.compare(0, std::strlen(key), key) == 0)
                layers.push_back(unescape(option.substr(std::strlen(key))));
        }
    }
    return layers;
}

} // namespace

bool overlayWritesWithin(dev_t device, const ObjectId &tree)
{
    quelt::FileStream table(std::fopen("/proc/self/mountinfo", "re"));
    if (!table)
        return false;
    // getline()'s buffer, released on every way out.
    struct LineBuffer {
        char *text = nullptr;
        size_t capacity = 0;
        ~LineBuffer() { std::free(text); }
    } buffer;
    ssize_t length;
    while ((length = getline(&buffer.text, &buffer.capacity, table.get())) >= 0) {
        std::string line(buffer.text, static_cast<size_t>(length));
        if (!line.empty() && line.back() == '\n')
            line.pop_back();
        for (const std::string &layer : writtenLayers(line, device)) {
            quelt::Fd dir(open(layer.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
            if (dir.valid() && liesWithin(dir.get(), tree))
                return true;
        }
    }
    return false;
}

} // namespace fileutil
