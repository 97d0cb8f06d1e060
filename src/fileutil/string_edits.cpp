// ltrim_anyway and strrpc: edits of NUL-terminated strings, each measured
// with a cap of 2048 characters.
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "quelt_core.h"
#include "securec.h"

namespace {

constexpr size_t kTextCap = 2048;

bool isBlank(char c)
{
    return c == ' ' || c == '\t';
}

// Walks the source left to right as the replacement does: a match of the
// pattern at the position is handed to onMatch and skipped whole (it may
// reach past the scanned length), any other character to onCharacter.
template <typename OnMatch, typename OnCharacter>
void scanOccurrences(const char *source, size_t sourceLength, const char *pattern,
                     size_t patternLength, OnMatch onMatch, OnCharacter onCharacter)
{
    size_t position = 0;
    while (position < sourceLength) {
        if (std::strncmp(source + position, pattern, patternLength) == 0) {
            onMatch();
            position += patternLength;
        } else {
            onCharacter(source[position]);
            ++position;
        }
    }
}

} // namespace

extern "C" void ltrim_anyway(char *str)
{
    if (str == nullptr) {
        errno = EINVAL;
        return;
    }
    if (strnlen(str, kTextCap) == 0)
        return;
    // The whole string, not only its first 2048 characters.
    char *kept = str;
    for (const char *p = str; *p != '\0'; ++p)
        if (!isBlank(*p))
            *kept++ = *p;
    *kept = '\0';
}

extern "C" char *strrpc(const char *source, const char *pattern, const char *replacement)
{
    if (source == nullptr || source[0] == '\0' || pattern == nullptr || pattern[0] == '\0') {
        errno = EINVAL;
        return nullptr;
    }
    const size_t sourceLength = strnlen(source, kTextCap);
    const size_t patternLength = strnlen(pattern, kTextCap);
    // A longer replacement is used up to its first 2048 characters.
    const size_t replacementLength = replacement == nullptr ? 0 : strnlen(replacement, kTextCap);

    size_t resultLength = 0;
    scanOccurrences(
        source, sourceLength, pattern, patternLength,
        [&] { resultLength += replacementLength; }, [&](char) { ++resultLength; });

    const size_t size = resultLength + 1;
    char *result = static_cast<char *>(std::calloc(size, 1));
    if (result == nullptr)
        return nullptr;
    size_t used = 0;
    scanOccurrences(
        source, sourceLength, pattern, patternLength,
        [&] {
            if (replacementLength > 0 &&
                memcpy_s(result + used, size - used, replacement, replacementLength) == EOK)
                used += replacementLength;
        },
        [&](char c) { result[used++] = c; });
    return result;
}
