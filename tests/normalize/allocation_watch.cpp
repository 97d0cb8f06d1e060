/*
 * Stands in for the C and C++ allocation functions of the whole program and forwards to glibc.
 * While an AllocationWatch lives, its thread's t_watching points at the one g_state, and malloc,
 * calloc and realloc pass through watched(), which may fail the call and otherwise records the
 * block until free or realloc drops it. operator new shares the failure settings but bypasses the
 * record. Under a sanitizer the replacements are left out and the class does nothing, so tests ask
 * allocationWatchWorks() first.
 */
#include "allocation_watch.h"

#include <cerrno>
#include <cstdlib>
#include <new>

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define QUELT_TEST_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) || \
    __has_feature(memory_sanitizer)
#define QUELT_TEST_SANITIZED 1
#endif
#endif

#ifdef QUELT_TEST_SANITIZED

namespace quelt_test {

bool allocationWatchWorks() { return false; }
AllocationWatch::AllocationWatch() = default;
AllocationWatch::~AllocationWatch() = default;
void AllocationWatch::failMalloc(unsigned) {}
void AllocationWatch::failNew(unsigned) {}
void AllocationWatch::failNewOfAtLeast(std::size_t) {}
std::size_t AllocationWatch::unfreed() const { return 0; }
bool AllocationWatch::overflowed() const { return false; }

} // namespace quelt_test

#else

// glibc's own allocator, under the names it exports for replacements.
extern "C" {
void *__libc_malloc(std::size_t size);
void *__libc_calloc(std::size_t count, std::size_t size);
void *__libc_realloc(void *block, std::size_t size);
void __libc_free(void *block);
}

namespace {

constexpr std::size_t kSlots = 4096;

// A fixed array, because a growing container would itself allocate from inside malloc. Only the
// first liveCount slots mean anything, in no particular order.
struct WatchState {
    void *live[kSlots];
    std::size_t liveCount;
    bool overflow;
    unsigned mallocCountdown;  // 0: fail none
    unsigned newCountdown;
    std::size_t newLimit;  // 0: no limit
};

WatchState g_state;
// Null on a thread that is not watching, so its calls go straight to glibc and leave g_state
// alone.
thread_local WatchState *t_watching = nullptr;

void remember(WatchState &s, void *block)
{
    // A block beyond the last slot is not recorded, so from then on unfreed() can be too low; the
    // flag lets a test notice.
    if (s.liveCount == kSlots) {
        s.overflow = true;
        return;
    }
    s.live[s.liveCount++] = block;
}

void forget(WatchState &s, void *block)
{
    // The last entry fills the gap, which keeps the used slots contiguous. A block that is not
    // listed, such as one allocated before the watch began, changes nothing.
    for (std::size_t i = 0; i < s.liveCount; ++i) {
        if (s.live[i] == block) {
            s.live[i] = s.live[--s.liveCount];
            return;
        }
    }
}

bool countdownHits(unsigned &countdown)
{
    // Hits once: a countdown of 3 becomes 2, then 1, then 0 with a hit. At 0 it is not decremented
    // again, so later calls succeed.
    return countdown != 0 && --countdown == 0;
}

// One C allocation of the watched thread: maybe failed, else remembered.
template <typename Allocate>
void *watched(Allocate allocate)
{
    WatchState *s = t_watching;
    if (s == nullptr)
        return allocate();
    if (countdownHits(s->mallocCountdown)) {
        errno = ENOMEM;
        return nullptr;
    }
    void *block = allocate();
    if (block != nullptr)
        remember(*s, block);
    return block;
}

void *newBlock(std::size_t size)
{
    WatchState *s = t_watching;
    // The countdown is tested first, so it advances on calls the size limit refuses as well.
    if (s != nullptr &&
        (countdownHits(s->newCountdown) || (s->newLimit != 0 && size >= s->newLimit)))
        return nullptr;
    // Calls glibc directly, since going through malloc would record the block as a C allocation.
    // Size 0 becomes 1 because operator new must give a non-null pointer even then.
    return __libc_malloc(size == 0 ? 1 : size);
}

} // namespace

extern "C" void *malloc(std::size_t size)
{
    return watched([size] { return __libc_malloc(size); });
}

extern "C" void *calloc(std::size_t count, std::size_t size)
{
    return watched([count, size] { return __libc_calloc(count, size); });
}

extern "C" void *realloc(void *block, std::size_t size)
{
    if (t_watching != nullptr && block != nullptr)
        forget(*t_watching, block);
    return watched([block, size] { return __libc_realloc(block, size); });
}

extern "C" void free(void *block)
{
    if (t_watching != nullptr && block != nullptr)
        forget(*t_watching, block);
    __libc_free(block);
}

void *operator new(std::size_t size)
{
    if (void *block = newBlock(size))
        return block;
    throw std::bad_alloc();
}

void *operator new[](std::size_t size)
{
    return operator new(size);
}

void *operator new(std::size_t size, const std::nothrow_t &) noexcept
{
    return newBlock(size);
}

void *operator new[](std::size_t size, const std::nothrow_t &) noexcept
{
    return newBlock(size);
}

// Blocks from newBlock() were never recorded, so the delete forms skip forget() as well.
void operator delete(void *block) noexcept { __libc_free(block); }
void operator delete[](void *block) noexcept { __libc_free(block); }
void operator delete(void *block, std::size_t) noexcept { __libc_free(block); }
void operator delete[](void *block, std::size_t) noexcept { __libc_free(block); }
void operator delete(void *block, const std::nothrow_t &) noexcept { __libc_free(block); }
void operator delete[](void *block, const std::nothrow_t &) noexcept { __libc_free(block); }

namespace quelt_test {

bool allocationWatchWorks()
{
    return true;
}

AllocationWatch::AllocationWatch()
{
    g_state.liveCount = 0;
    g_state.overflow = false;
    g_state.mallocCountdown = 0;
    g_state.newCountdown = 0;
    g_state.newLimit = 0;
    // Set last, when the counters are already reset. Old pointers in live need no clearing, as
    // liveCount is 0.
    t_watching = &g_state;
}

AllocationWatch::~AllocationWatch()
{
    t_watching = nullptr;
}

void AllocationWatch::failMalloc(unsigned nth)
{
    g_state.mallocCountdown = nth;
}

void AllocationWatch::failNew(unsigned nth)
{
    g_state.newCountdown = nth;
}

void AllocationWatch::failNewOfAtLeast(std::size_t bytes)
{
    g_state.newLimit = bytes;
}

std::size_t AllocationWatch::unfreed() const
{
    return g_state.liveCount;
}

bool AllocationWatch::overflowed() const
{
    return g_state.overflow;
}

} // namespace quelt_test

#endif
