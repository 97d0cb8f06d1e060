/*
 * Hands a buffer from call to call within a thread: construction moves it out of t_kept,
 * destruction moves it back if it is larger than the one there.
 */
#include "base/thread_buffer.h"

#include <cstring>
#include <utility>

namespace quelt {

namespace {

struct KeptBuffer {
    std::unique_ptr<char[]> bytes;
    std::size_t capacity = 0;
};

thread_local KeptBuffer t_kept;

} // namespace

ThreadBuffer::ThreadBuffer() : bytes_(std::move(t_kept.bytes)), capacity_(t_kept.capacity)
{
    // The move empties only the pointer; a nested ThreadBuffer would otherwise claim room it
    // lacks.
    t_kept.capacity = 0;
}

ThreadBuffer::~ThreadBuffer()
{
    // A buffer already kept (by a call within this one) is as good.
    if (capacity_ <= kLargestKept && capacity_ > t_kept.capacity) {
        t_kept.bytes = std::move(bytes_);
        t_kept.capacity = capacity_;
    }
}

void ThreadBuffer::releaseKept()
{
    t_kept.bytes.reset();
    t_kept.capacity = 0;
}

void ThreadBuffer::grow(std::size_t capacity, std::size_t kept)
{
    if (capacity <= capacity_)
        return;
    // If this throws, the old buffer and its capacity are still intact.
    std::unique_ptr<char[]> grown(new char[capacity]);
    if (kept > 0)
        std::memcpy(grown.get(), bytes_.get(), kept);
    bytes_ = std::move(grown);
    capacity_ = capacity;
}

} // namespace quelt
