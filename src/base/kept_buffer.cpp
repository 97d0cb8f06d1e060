/*
 * Enlarges a buffer by copying its bytes into a larger block.
 */
#include "base/kept_buffer.h"

#include <cstring>
#include <utility>

namespace quelt {

void KeptBuffer::grow(std::size_t capacity, std::size_t kept)
{
    if (capacity <= block_.size())
        return;
    KeptBlock grown = KeptBlock::take(capacity);
    if (kept > 0)
        std::memcpy(grown.data(), block_.data(), kept);
    // This gives the old block back, so the copy comes first.
    block_ = std::move(grown);
}

} // namespace quelt
