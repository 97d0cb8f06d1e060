/*
 * Serves allocations by moving a pointer through a chain of blocks, each starting with a Header
 * that links to the one before. A request that does not fit leaves the rest of the current block
 * unused and opens a new one. Nothing is released singly; the destructor walks the links and gives
 * up every block.
 */
#include "base/call_arena.h"

#include <cstdint>
#include <cstring>
#include <new>
#include <utility>

namespace quelt {

// At the start of every block: the block's owner itself, and the block
// before it.
struct CallArena::Blocks::Header {
    Header *previous;
    KeptBlock block;
};

CallArena::Blocks::~Blocks()
{
    while (last_ != nullptr) {
        Header *const previous = last_->previous;
        // Taken out of the block before the block goes back.
        KeptBlock block = std::move(last_->block);
        last_->~Header();
        last_ = previous;
    }
}

void CallArena::Blocks::newBlock(std::size_t bytes)
{
    KeptBlock block = KeptBlock::take(sizeof(Header) + bytes);
    // The header will own the memory it lies in, so start and size are read before block is moved
    // into it.
    char *const start = block.data();
    const std::size_t size = block.size();
    auto *const header = new (start) Header{last_, std::move(block)};
    last_ = header;
    next_ = reinterpret_cast<char *>(header + 1);
    end_ = start + size;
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
        // Rounds up to a power-of-two alignment: address 1001 with alignment 8 gives 1008.
        return reinterpret_cast<char *>((at + alignment - 1) & ~(alignment - 1));
    };
    char *start = aligned();
    if (next_ == nullptr || start > end_ || static_cast<std::size_t>(end_ - start) < bytes) {
        // Adding alignment leaves room for padding after the header. nextSize_ goes from 262144 to
        // 393216, then 589824.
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
    // An empty view may hold a null pointer, which memcpy does not accept even for zero bytes.
    if (!first.empty())
        std::memcpy(copy, first.data(), first.size());
    if (!second.empty())
        std::memcpy(copy + first.size(), second.data(), second.size());
    copy[size] = '\0';
    return std::string_view(copy, size);
}

} // namespace quelt
