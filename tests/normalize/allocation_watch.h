// Watches and fails the allocations of the calling thread, to show that the
// C entry points release what they allocated on every way out and survive
// memory exhaustion. The test program that links this replaces malloc, free
// and operator new for the whole program.
#ifndef QUELT_TEST_ALLOCATION_WATCH_H
#define QUELT_TEST_ALLOCATION_WATCH_H

#include <cstddef>

namespace quelt_test {

// False in sanitizer builds: the sanitizer owns malloc, and checks leaks
// itself.
bool allocationWatchWorks();

// Skips the current test where allocations cannot be watched.
#define QUELT_REQUIRE_ALLOCATION_WATCH()                                        \
    do {                                                                        \
        if (!::quelt_test::allocationWatchWorks())                              \
            GTEST_SKIP() << "the sanitizer owns malloc in this build";          \
    } while (0)

// While it lives, counts the C allocations (malloc, calloc, realloc) of the
// calling thread that are not freed yet. C++ allocations (operator new) are
// not counted: containers release theirs by themselves, and the log capture
// keeps its records. One watch at a time.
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

    // C blocks allocated while watching and not freed since.
    std::size_t unfreed() const;
    // More blocks were live at once than the watch can remember.
    bool overflowed() const;
};

} // namespace quelt_test

#endif
