/*
 * Replaces the C allocation functions and the global operator new and delete, so that one thread's
 * allocations can be recorded and chosen ones made to fail. The replacements look at the
 * thread-local t_watching: null sends the call straight to the allocator underneath, otherwise
 * failsNow decides about failure, and remember and forget keep the table in g_state.
 * AllocationWatch resets that state, points t_watching at it while it lives, and sets the
 * countdowns and reads the counts there. Where the sanitizer's allocator is out of reach, nothing
 * is replaced and the class does nothing.
 */
#include "allocation_watch.h"

#include <cerrno>
#include <cstdlib>
#include <new>

// The build says which allocator lies underneath, since this file itself is
// built without instrumentation; failing that, the compiler does.
#if defined(QUELT_TEST_ALLOCATOR_ASAN) || defined(__SANITIZE_ADDRESS__)
#define QUELT_TEST_ASAN 1
#elif defined(QUELT_TEST_ALLOCATOR_UNREACHABLE) || defined(__SANITIZE_THREAD__)
#define QUELT_TEST_UNWATCHABLE 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define QUELT_TEST_ASAN 1
#elif __has_feature(thread_sanitizer) || __has_feature(memory_sanitizer)
#define QUELT_TEST_UNWATCHABLE 1
#endif
#endif

#ifdef QUELT_TEST_UNWATCHABLE

namespace quelt_test {

bool allocationWatchWorks() { return false; }
bool allocationWatchSeesCLibrary() { return false; }
AllocationWatch::AllocationWatch() = default;
AllocationWatch::~AllocationWatch() = default;
void AllocationWatch::failMalloc(unsigned) {}
void AllocationWatch::failNew(unsigned) {}
void AllocationWatch::failNewOfAtLeast(std::size_t) {}
void AllocationWatch::failAllocation(unsigned) {}
bool AllocationWatch::injected() const { return false; }
std::size_t AllocationWatch::unfreed() const { return 0; }
std::size_t AllocationWatch::unfreedNew() const { return 0; }
bool AllocationWatch::overflowed() const { return false; }

} // namespace quelt_test

#else

// The allocator underneath: AddressSanitizer's, under the names of its
// interceptors, or else glibc's own, under the names it exports for
// replacements.
#ifdef QUELT_TEST_ASAN
#define QUELT_REAL(name) __interceptor_##name
#else
// The code below calls these names and not malloc or free, which would lead back into the
// replacements and recurse without end.
#define QUELT_REAL(name) __libc_##name
#endif

extern "C" {
void *QUELT_REAL(malloc)(std::size_t size);
void *QUELT_REAL(calloc)(std::size_t count, std::size_t size);
void *QUELT_REAL(realloc)(void *block, std::size_t size);
void QUELT_REAL(free)(void *block);
}

namespace {

// The table has a fixed size because it is filled from inside malloc: a growing container would
// allocate and so re-enter the hooks.
constexpr std::size_t kSlots = 4096;

enum class Kind : unsigned char { C, Cxx };

struct LiveBlock {
    void *block;
    Kind kind;
};

struct WatchState {
    LiveBlock live[kSlots];
    std::size_t liveCount;
    bool overflow;
    bool injected;
    unsigned mallocCountdown;  // 0: fail none
    unsigned newCountdown;
    unsigned anyCountdown;
    std::size_t newLimit;  // 0: no limit
};

// No lock guards this: the hooks reach it through t_watching, which is null in a thread that made
// no watch.
WatchState g_state;
thread_local WatchState *t_watching = nullptr;

// A block that finds the table full is handed out all the same but goes uncounted, so the counts
// can be too low once overflow is set.
void remember(WatchState &s, void *block, Kind kind)
{
    if (s.liveCount == kSlots) {
        s.overflow = true;
        return;
    }
    s.live[s.liveCount++] = {block, kind};
}

// Fills the gap with the last entry, so order is lost: forgetting A in {A, B, C} leaves {C, B}. A
// block from before the watch is not found and changes nothing.
void forget(WatchState &s, void *block)
{
    for (std::size_t i = 0; i < s.liveCount; ++i) {
        if (s.live[i].block == block) {
            s.live[i] = s.live[--s.liveCount];
            return;
        }
    }
}

std::size_t liveOf(const WatchState &s, Kind kind)
{
    std::size_t n = 0;
    for (std::size_t i = 0; i < s.liveCount; ++i)
        n += s.live[i].kind == kind ? 1 : 0;
    return n;
}

// Zero means off, and a hit leaves zero, so a countdown fails one allocation and then rests: from
// 2, the first call gives 1 and false, the second 0 and true.
bool countdownHits(unsigned &countdown)
{
    return countdown != 0 && --countdown == 0;
}

// Counts one allocation of the kind against the countdowns; true when it is
// the one to fail.
bool failsNow(WatchState &s, Kind kind, std::size_t size)
{
    // The new countdown is asked before the size limit, so that it steps even for an allocation
    // that the limit fails.
    const bool byKind = kind == Kind::C ? countdownHits(s.mallocCountdown)
                                        : countdownHits(s.newCountdown) ||
                                              (s.newLimit != 0 && size >= s.newLimit);
    // Worked out apart so that it steps even when byKind has hit; inside the || below it would be
    // skipped and the count of both kinds would lag.
    const bool byAny = countdownHits(s.anyCountdown);
    if (byKind || byAny)
        s.injected = true;
    return byKind || byAny;
}

// One C allocation of the watched thread: maybe failed, else remembered.
template <typename Allocate>
void *watched(std::size_t size, Allocate allocate)
{
    WatchState *s = t_watching;
    if (s == nullptr)
        return allocate();
    if (failsNow(*s, Kind::C, size)) {
        errno = ENOMEM;
        return nullptr;
    }
    void *block = allocate();
    if (block != nullptr)
        remember(*s, block, Kind::C);
    return block;
}

// Gives null on failure: the throwing operator new turns that into std::bad_alloc, the nothrow
// forms pass it on. It goes to the allocator underneath and not through malloc, so that the block
// is recorded once, as C++.
void *newBlock(std::size_t size)
{
    WatchState *s = t_watching;
    if (s != nullptr && failsNow(*s, Kind::Cxx, size))
        return nullptr;
    // operator new must give a non-null pointer even for 0 bytes, which malloc need not.
    void *block = QUELT_REAL(malloc)(size == 0 ? 1 : size);
    if (s != nullptr && block != nullptr)
        remember(*s, block, Kind::Cxx);
    return block;
}

void release(void *block)
{
    if (t_watching != nullptr && block != nullptr)
        forget(*t_watching, block);
    QUELT_REAL(free)(block);
}

} // namespace

extern "C" void *malloc(std::size_t size)
{
    return watched(size, [size] { return QUELT_REAL(malloc)(size); });
}

extern "C" void *calloc(std::size_t count, std::size_t size)
{
    return watched(count * size, [count, size] { return QUELT_REAL(calloc)(count, size); });
}

extern "C" void *realloc(void *block, std::size_t size)
{
    WatchState *s = t_watching;
    if (s == nullptr)
        return QUELT_REAL(realloc)(block, size);
    if (block != nullptr && size == 0) {  // glibc frees the block
        forget(*s, block);
        return QUELT_REAL(realloc)(block, size);
    }
    // A failed realloc leaves the block where it was, still the caller's.
    if (failsNow(*s, Kind::C, size)) {
        errno = ENOMEM;
        return nullptr;
    }
    void *moved = QUELT_REAL(realloc)(block, size);
    if (moved != nullptr) {
        // The old entry goes even when the block stayed in place, so the count does not grow. A
        // block from before the watch counts as a C block of the watch from here on.
        if (block != nullptr)
            forget(*s, block);
        remember(*s, moved, Kind::C);
    }
    return moved;
}

extern "C" void free(void *block)
{
    release(block);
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

void operator delete(void *block) noexcept { release(block); }
void operator delete[](void *block) noexcept { release(block); }
void operator delete(void *block, std::size_t) noexcept { release(block); }
void operator delete[](void *block, std::size_t) noexcept { release(block); }
void operator delete(void *block, const std::nothrow_t &) noexcept { release(block); }
void operator delete[](void *block, const std::nothrow_t &) noexcept { release(block); }

namespace quelt_test {

bool allocationWatchWorks()
{
    return true;
}

bool allocationWatchSeesCLibrary()
{
#ifdef QUELT_TEST_ASAN
    return false;
#else
    return true;
#endif
}

AllocationWatch::AllocationWatch()
{
    g_state.liveCount = 0;
    g_state.overflow = false;
    g_state.injected = false;
    g_state.mallocCountdown = 0;
    g_state.newCountdown = 0;
    g_state.anyCountdown = 0;
    g_state.newLimit = 0;
    // Set last, so that the hooks start on a state already reset.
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
    // Unlike the countdowns, the limit stays in force after a failure, until it is set to 0 or a
    // new watch begins.
    g_state.newLimit = bytes;
}

void AllocationWatch::failAllocation(unsigned nth)
{
    g_state.anyCountdown = nth;
}

bool AllocationWatch::injected() const
{
    return g_state.injected;
}

std::size_t AllocationWatch::unfreed() const
{
    return liveOf(g_state, Kind::C);
}

std::size_t AllocationWatch::unfreedNew() const
{
    return liveOf(g_state, Kind::Cxx);
}

bool AllocationWatch::overflowed() const
{
    return g_state.overflow;
}

} // namespace quelt_test

#endif
