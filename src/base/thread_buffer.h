// A byte buffer that stays with its thread between calls. A call that
// reads a large file whole on every call (the mount table) would otherwise
// allocate and free a block of that size each time; the allocator then
// merges every small chunk that the call's other allocations freed
// (libmount's entries) to serve it, and the next call pays for splitting
// them again. The thread's buffer is taken out while in use, so a call
// made from within another (a log callback) gets a buffer of its own.
#ifndef QUELT_BASE_THREAD_BUFFER_H
#define QUELT_BASE_THREAD_BUFFER_H

#include <cstddef>
#include <memory>
#include <utility>

namespace quelt {

class ThreadBuffer {
public:
    // Takes the thread's kept buffer, if it has one.
    ThreadBuffer();
    // Gives it back, unless it is larger than what a thread keeps.
    ~ThreadBuffer();
    ThreadBuffer(ThreadBuffer &&other) noexcept
        : bytes_(std::move(other.bytes_)), capacity_(other.capacity_)
    {
        other.capacity_ = 0;
    }
    ThreadBuffer &operator=(ThreadBuffer &&) = delete;

    char *data() { return bytes_.get(); }
    const char *data() const { return bytes_.get(); }
    std::size_t capacity() const { return capacity_; }

    // Grows to at least capacity, keeping the first `kept` bytes.
    void grow(std::size_t capacity, std::size_t kept);

    // Frees the calling thread's kept buffer, if any.
    static void releaseKept();

    // What a thread keeps at most: a mount table of some 30,000 mounts.
    static constexpr std::size_t kLargestKept = 4 * 1024 * 1024;

private:
    std::unique_ptr<char[]> bytes_;
    std::size_t capacity_ = 0;
};

} // namespace quelt

#endif
