/*
 * Reads the start of /proc/self/status into a heap buffer, finds the mask's line there and parses
 * its octal digits; a failure on the way gives the fallback mask.
 */
#include "fileutil/creation_mask.h"

#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

#include "base/c_resources.h"

namespace fileutil {

namespace {

constexpr mode_t kUnknownMask = 077;
constexpr size_t kStatusSize = 4096; // the mask is in the first lines

} // namespace

mode_t fileCreationMask()
{
    quelt::Fd status(open("/proc/self/status", O_RDONLY | O_CLOEXEC));
    quelt::MallocPtr<char> text(static_cast<char *>(std::malloc(kStatusSize)));
    if (!status.valid() || !text)
        return kUnknownMask;
    size_t used = 0;
    for (ssize_t got; used + 1 < kStatusSize &&
                      (got = read(status.get(), text.get() + used, kStatusSize - 1 - used)) > 0;)
        used += size_t(got);
    text.get()[used] = '\0';
    // The leading newline ties the match to the start of a line. Its seven characters are skipped
    // below, so "\nUmask:\t0022" gives 022.
    const char *line = std::strstr(text.get(), "\nUmask:");
    if (line == nullptr)
        return kUnknownMask;
    char *end = nullptr;
    const unsigned long mask = std::strtoul(line + 7, &end, 8);
    if (end == line + 7 || mask > 0777)
        return kUnknownMask;
    return static_cast<mode_t>(mask);
}

} // namespace fileutil
