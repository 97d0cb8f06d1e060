// strrpc against a plain reading of its rule. The input is lines: the
// source, the pattern and, when there is a third line, the replacement;
// without one the replacement is NULL.
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "quelt_core.h"

namespace {

constexpr std::size_t kCap = 2048;

// Left to right over the first 2048 characters of the source: an
// occurrence of the pattern's first 2048 characters that begins there is
// replaced whole, even where it reaches past them, and the scan goes on
// behind it; every other character is kept. The replacement counts up to
// its first 2048 characters too.
std::optional<std::string> referenceReplace(const std::string &source, const std::string &pattern,
                                            const std::optional<std::string> &replacement)
{
    if (source.empty() || pattern.empty())
        return std::nullopt;
    const std::string needle = pattern.substr(0, kCap);
    const std::string insert = replacement ? replacement->substr(0, kCap) : std::string();
    const std::size_t scanned = source.size() < kCap ? source.size() : kCap;
    std::string out;
    for (std::size_t i = 0; i < scanned;) {
        if (source.compare(i, needle.size(), needle) == 0) {
            out += insert;
            i += needle.size();
        } else {
            out += source[i++];
        }
    }
    return out;
}

// The bytes up to the first NUL: what a C caller's string holds.
std::string asCString(const std::string &line)
{
    return line.substr(0, line.find('\0'));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const std::vector<std::string> lines = quelt_fuzz::inputLines(data, size);
    if (lines.size() < 2)
        return 0;
    const std::string source = asCString(lines[0]);
    const std::string pattern = asCString(lines[1]);
    std::optional<std::string> replacement;
    if (lines.size() > 2)
        replacement = asCString(lines[2]);

    char *result = strrpc(source.c_str(), pattern.c_str(),
                          replacement ? replacement->c_str() : nullptr);
    const std::optional<std::string> expected = referenceReplace(source, pattern, replacement);
    quelt_fuzz::require((result == nullptr) == !expected.has_value(),
                        "strrpc gives NULL where the reference does not, or the other way");
    if (result != nullptr)
        quelt_fuzz::requireEqual(result, *expected, "strrpc differs from the reference");
    std::free(result);
    return 0;
}
