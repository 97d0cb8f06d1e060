// A byte buffer that grows, on a kept block (kept_blocks.h): the block it
// starts from may be the one that the last call, of any thread, gave back.
#ifndef QUELT_BASE_KEPT_BUFFER_H
#define QUELT_BASE_KEPT_BUFFER_H

#include <cstddef>

#include "base/kept_blocks.h"

namespace quelt {

class KeptBuffer {
public:
    char *data() { return block_.data(); }
    const char *data() const { return block_.data(); }
    std::size_t capacity() const { return block_.size(); }

    // Grows to at least capacity, keeping the first `kept` bytes. Throws
    // std::bad_alloc.
    void grow(std::size_t capacity, std::size_t kept);

    // Gives its block back to the system, not to the kept ones.
    void discard() { block_.discard(); }

private:
    KeptBlock block_;
};

} // namespace quelt

#endif
