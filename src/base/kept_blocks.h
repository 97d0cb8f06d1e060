// Large blocks of working memory that one call hands on to the next, of
// whatever thread: the mount table's text and the call arena's tables.
//
// They are mapped from the system, not taken from the heap. A block of the
// heap that a thread frees stays in that thread's malloc arena, and once
// the C library has seen such a block it keeps that much free memory in
// every arena: with many threads calling, each would keep its own blocks.
// Here the process keeps a few blocks, whatever the number of its threads,
// and a single thread that calls again finds the ones it used, their pages
// still in place, instead of mapping and faulting in fresh ones.
//
// The kept blocks are a few atomic slots: no lock, so that a fork() at any
// moment leaves the child a consistent set (blocks in use by threads the
// child does not have are simply never given back there).
#ifndef QUELT_BASE_KEPT_BLOCKS_H
#define QUELT_BASE_KEPT_BLOCKS_H

#include <cstddef>

namespace quelt {

// One block, owned by one call at a time; given back when it goes.
class KeptBlock {
public:
    KeptBlock() = default;
    ~KeptBlock() { giveBack(); }
    KeptBlock(KeptBlock &&other) noexcept : base_(other.base_), size_(other.size_)
    {
        other.base_ = nullptr;
        other.size_ = 0;
    }
    KeptBlock &operator=(KeptBlock &&other) noexcept;
    KeptBlock(const KeptBlock &) = delete;
    KeptBlock &operator=(const KeptBlock &) = delete;

    // A block of at least bytes: the smallest kept one that is large
    // enough, or a new mapping (of a size rounded up, so that a table that
    // grows a little finds its block large enough next time). Throws
    // std::bad_alloc when nothing can be mapped.
    static KeptBlock take(std::size_t bytes);

    // Its bytes; none for a block that was moved from or given back.
    char *data() const;
    std::size_t size() const;

    // Into a free slot, unless it is too large to keep; else unmapped.
    void giveBack() noexcept;
    // Unmapped, not kept: for a block that held what no later call needs
    // room for (a file far larger than any mount table).
    void discard() noexcept;

private:
    KeptBlock(void *base, std::size_t size) : base_(base), size_(size) {}
    void *base_ = nullptr;  // the mapping
    std::size_t size_ = 0;  // of the whole mapping
};

// How many blocks the process keeps at most, and the largest it keeps: the
// arena of a table of 100,000 mounts, the most a mount namespace holds by
// default (fs.mount-max).
constexpr std::size_t kKeptBlocks = 2;
constexpr std::size_t kLargestKeptBlock = std::size_t(256) << 20;

// What the process keeps now, and how many blocks it has mapped so far;
// for tests and the benchmark.
struct KeptBlocksState {
    std::size_t blocks = 0;
    std::size_t bytes = 0;
    std::size_t mapped = 0;
};
KeptBlocksState keptBlocksState();

// Unmaps every kept block; for tests.
void releaseKeptBlocks();

} // namespace quelt

#endif
