// Watches and fails the allocations of the calling thread, to show that the
// C entry points release what they allocated on every way out and survive
// memory exhaustion. The test program that links this (the object library
// quelt_test_allocation) replaces malloc, calloc, realloc, free and the
// global operator new and delete for the whole program. In an
// AddressSanitizer build they hand the blocks on to the sanitizer's
// allocator, so that the leak and memory checks go on as well.
#ifndef QUELT_TEST_ALLOCATION_WATCH_H
#define QUELT_TEST_ALLOCATION_WATCH_H

#include <cstddef>

namespace quelt_test {

// False in ThreadSanitizer and MemorySanitizer builds, whose allocators the
// watch does not reach.
bool allocationWatchWorks();

// False under AddressSanitizer, whose own strdup, realpath, getcwd and the
// like allocate past the watch.
bool allocationWatchSeesCLibrary();

// Skips the current test where allocations cannot be watched.
#define QUELT_REQUIRE_ALLOCATION_WATCH()                                        \
    do {                                                                        \
        if (!::quelt_test::allocationWatchWorks())                              \
            GTEST_SKIP() << "the sanitizer's allocator is out of reach here";   \
    } while (0)

// While it lives, counts the allocations of the calling thread that are not
// freed yet: C blocks (malloc, calloc, realloc, and what the C library
// allocates with them, as strdup, realpath or fopen do) apart from C++
// blocks (operator new). One watch at a time.
class AllocationWatch {
public:
    AllocationWatch();
    ~AllocationWatch();
    AllocationWatch(const AllocationWatch &) = delete;
    AllocationWatch &operator=(const AllocationWatch &) = delete;

    // The nth C allocation from now (1: the next one) returns NULL.
    void failMalloc(unsigned nth);
    // The nth operator new from now throws std::bad_alloc.
    void failNew(unsigned nth);
    // Every operator new of at least `bytes` throws std::bad_alloc.
    void failNewOfAtLeast(std::size_t bytes);
    // The nth allocation of either kind from now fails as its kind fails.
    void failAllocation(unsigned nth);

    // Whether any allocation was failed since the watch began.
    bool injected() const;
    // C blocks allocated while watching and not freed since.
    std::size_t unfreed() const;
    // C++ blocks allocated while watching and not deleted since.
    std::size_t unfreedNew() const;
    // More blocks were live at once than the watch can remember.
    bool overflowed() const;
};

} // namespace quelt_test

#endif
