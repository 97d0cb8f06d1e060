#include "base/call_arena.h"

#include <cstring>

namespace quelt {

namespace {

// The first block; each further one is half as large again as the last.
// The tables of a system of a few hundred mounts fit in it, so that a call
// does not ask the allocator for more blocks while libmount's table is
// being given back; one of thousands of mounts takes a few blocks.
constexpr std::size_t kFirstBlock = 256 * 1024;

} // namespace

CallArena::CallArena() : resource_(kFirstBlock) {}

std::string_view CallArena::copy(std::string_view text)
{
    return copy(text, {});
}

std::string_view CallArena::copy(std::string_view first, std::string_view second)
{
    const std::size_t size = first.size() + second.size();
    char *copy = static_cast<char *>(resource_.allocate(size + 1, 1));
    if (!first.empty())
        std::memcpy(copy, first.data(), first.size());
    if (!second.empty())
        std::memcpy(copy + first.size(), second.data(), second.size());
    copy[size] = '\0';
    return std::string_view(copy, size);
}

} // namespace quelt
