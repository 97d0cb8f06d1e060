/*
 * Replaces the malloc family with wrappers that forward to glibc and, during a measurement, track
 * the live bytes and their peak. Allocations go through added(), which can raise g_peak, and
 * releases through removed(), which lowers only g_live. startHeapPeak() must come before the
 * measured code and stopHeapPeak() after it.
 */
#include "heap_peak.h"

#include <malloc.h>

#include <atomic>
#include <cerrno>
#include <cstdint>

// glibc's own allocator, under the names it exports for replacements.
extern "C" {
void *__libc_malloc(std::size_t size);
void *__libc_calloc(std::size_t count, std::size_t size);
void *__libc_realloc(void *block, std::size_t size);
void *__libc_memalign(std::size_t alignment, std::size_t size);
void __libc_free(void *block);
}

namespace {

std::atomic<bool> g_counting{false};
std::atomic<std::int64_t> g_live{0};
std::atomic<std::int64_t> g_peak{0};

void added(void *block)
{
    if (block == nullptr || !g_counting.load(std::memory_order_relaxed))
        return;
    // The usable size, not the requested one, because removed() can read the same figure back from
    // the pointer alone. Adding 104 and 56, freeing the 104 and adding 40 leaves 96 live and a
    // peak of 160.
    const auto size = static_cast<std::int64_t>(malloc_usable_size(block));
    const std::int64_t live = g_live.fetch_add(size, std::memory_order_relaxed) + size;
    std::int64_t peak = g_peak.load(std::memory_order_relaxed);
    // A failed exchange reloads peak, so the loop also ends once another thread has stored a peak
    // at least as high.
    while (live > peak && !g_peak.compare_exchange_weak(peak, live, std::memory_order_relaxed)) {
    }
}

// A block freed while counting that was allocated before lowers the live
// count below the start; the peak stays an honest "beyond the start".
void removed(void *block)
{
    if (block == nullptr || !g_counting.load(std::memory_order_relaxed))
        return;
    g_live.fetch_sub(static_cast<std::int64_t>(malloc_usable_size(block)),
                     std::memory_order_relaxed);
}

} // namespace

extern "C" void *malloc(std::size_t size)
{
    void *block = __libc_malloc(size);
    added(block);
    return block;
}

extern "C" void *calloc(std::size_t count, std::size_t size)
{
    void *block = __libc_calloc(count, size);
    added(block);
    return block;
}

extern "C" void *realloc(void *block, std::size_t size)
{
    // Taken off first, since the old block's size cannot be read once it has been released. The
    // peak thus sees the net growth, not both copies during a move.
    removed(block);
    void *moved = __libc_realloc(block, size);
    // On failure the old block stays allocated.
    added(moved != nullptr || size == 0 ? moved : block);
    return moved;
}

extern "C" void free(void *block)
{
    // The size has to be read before the block is released.
    removed(block);
    __libc_free(block);
}

extern "C" void *memalign(std::size_t alignment, std::size_t size)
{
    void *block = __libc_memalign(alignment, size);
    added(block);
    return block;
}

extern "C" void *aligned_alloc(std::size_t alignment, std::size_t size)
{
    return memalign(alignment, size);
}

extern "C" int posix_memalign(void **out, std::size_t alignment, std::size_t size)
{
    // memalign() has already counted the block; counting it here too would double it.
    void *block = memalign(alignment, size);
    if (block == nullptr)
        return ENOMEM;
    *out = block;
    return 0;
}

namespace quelt_bench {

void startHeapPeak()
{
    g_live.store(0);
    g_peak.store(0);
    // Switched on last, so that the resets above do not wipe out bytes already counted.
    g_counting.store(true);
}

std::size_t stopHeapPeak()
{
    g_counting.store(false);
    return static_cast<std::size_t>(g_peak.load());
}

} // namespace quelt_bench
