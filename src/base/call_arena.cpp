#include "base/call_arena.h"

#include <cstdint>
#include <cstring>
#include <new>

namespace quelt {

// At the start of every block.
struct CallArena::Blocks::Header {
    Header *previous;
};

CallArena::Blocks::~Blocks()
{
    while (last_ != nullptr) {
        Header *const previous = last_->previous;
        ::operator delete(last_);
        last_ = previous;
    }
}

void CallArena::Blocks::newBlock(std::size_t bytes)
{
    const std::size_t size = sizeof(Header) + bytes;
    auto *const block = static_cast<Header *>(::operator new(size));
    block->previous = last_;
    last_ = block;
    next_ = reinterpret_cast<char *>(block + 1);
    end_ = reinterpret_cast<char *>(block) + size;
}

void CallArena::Blocks::reserve(std::size_t bytes)
{
    if (static_cast<std::size_t>(end_ - next_) < bytes)
        newBlock(bytes);
}

void *CallArena::Blocks::do_allocate(std::size_t bytes, std::size_t alignment)
{
    const auto aligned = [&]() {
        const auto at = reinterpret_cast<std::uintptr_t>(next_);
        return reinterpret_cast<char *>((at + alignment - 1) & ~(alignment - 1));
    };
    char *start = aligned();
    if (next_ == nullptr || start > end_ || static_cast<std::size_t>(end_ - start) < bytes) {
        const std::size_t wanted = bytes + alignment;
        newBlock(wanted > nextSize_ ? wanted : nextSize_);
        nextSize_ += nextSize_ / 2;
        start = aligned();
    }
    next_ = start + bytes;
    return start;
}

std::string_view CallArena::copy(std::string_view text)
{
    return copy(text, {});
}

std::string_view CallArena::copy(std::string_view first, std::string_view second)
{
    const std::size_t size = first.size() + second.size();
    char *copy = static_cast<char *>(blocks_.allocate(size + 1, 1));
    if (!first.empty())
        std::memcpy(copy, first.data(), first.size());
    if (!second.empty())
        std::memcpy(copy + first.size(), second.data(), second.size());
    copy[size] = '\0';
    return std::string_view(copy, size);
}

} // namespace quelt
