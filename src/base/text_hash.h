// A hash of a text for the tables of one call: eight bytes at a time, so
// that a path costs a few multiplications instead of a pass over each of
// its bytes. Not kept, not shared: it may change with any version.
#ifndef QUELT_BASE_TEXT_HASH_H
#define QUELT_BASE_TEXT_HASH_H

#include <cstdint>
#include <cstring>
#include <string_view>

namespace quelt {

inline std::uint64_t mixedBits(std::uint64_t h)
{
    h ^= h >> 32;
    h *= 0xd6e8feb86659fd93ull;
    h ^= h >> 32;
    return h;
}

inline std::uint64_t textHash(std::string_view text)
{
    constexpr std::uint64_t kMultiplier = 0x9e3779b97f4a7c15ull;
    std::uint64_t h = text.size() * kMultiplier;
    const char *at = text.data();
    std::size_t left = text.size();
    for (; left >= 8; at += 8, left -= 8) {
        std::uint64_t word;
        std::memcpy(&word, at, 8);
        h = (h ^ word) * kMultiplier;
        h ^= h >> 29;
    }
    if (left > 0) {
        std::uint64_t word = 0;
        std::memcpy(&word, at, left);
        h = (h ^ word) * kMultiplier;
    }
    return mixedBits(h);
}

struct TextHash {
    std::size_t operator()(std::string_view text) const { return textHash(text); }
};

} // namespace quelt

#endif
