// The working memory of one call. The tables and texts that a call builds
// only to drop them before it returns come from here: each is a bump of a
// pointer instead of an allocation of its own, and all of them go back
// together when the arena does. Nothing in it outlives the call; its
// blocks are kept for the next call (kept_blocks.h).
#ifndef QUELT_BASE_CALL_ARENA_H
#define QUELT_BASE_CALL_ARENA_H

#include <cstddef>
#include <memory_resource>
#include <string_view>

#include "base/kept_blocks.h"

namespace quelt {

// What a call will take of its arena once it knows how many entries a
// table has: so many bytes, and so many more for each entry.
struct ArenaNeed {
    std::size_t base = 0;
    std::size_t perEntry = 0;
    std::size_t bytesFor(std::size_t entries) const { return base + entries * perEntry; }
};

class CallArena {
public:
    CallArena() = default;
    CallArena(const CallArena &) = delete;
    CallArena &operator=(const CallArena &) = delete;

    std::pmr::memory_resource *resource() { return &blocks_; }

    // Makes room for at least bytes more in one block, so that a call that
    // knows what it will need (after the mount table is parsed) takes it as
    // one block: the one the last call gave back, if it is large enough,
    // its pages still in place.
    void reserve(std::size_t bytes) { blocks_.reserve(bytes); }

    // A copy of text in the arena, followed by a NUL so that it can be
    // handed to the system as it is.
    std::string_view copy(std::string_view text);
    // The same for two texts joined.
    std::string_view copy(std::string_view first, std::string_view second);

private:
    // Bump allocation in kept blocks (kept_blocks.h), all given back
    // together; deallocate gives nothing back.
    class Blocks : public std::pmr::memory_resource {
    public:
        Blocks() = default;
        Blocks(const Blocks &) = delete;
        Blocks &operator=(const Blocks &) = delete;
        ~Blocks() override;

        void reserve(std::size_t bytes);

    private:
        struct Header;
        void *do_allocate(std::size_t bytes, std::size_t alignment) override;
        void do_deallocate(void *, std::size_t, std::size_t) override {}
        bool do_is_equal(const std::pmr::memory_resource &other) const noexcept override
        {
            return this == &other;
        }
        void newBlock(std::size_t bytes);

        Header *last_ = nullptr;  // the newest block; each links the one before
        char *next_ = nullptr;    // the free room of the newest block
        char *end_ = nullptr;
        // The next block that no reservation sizes: the first one holds the
        // tables of a system of a few hundred mounts; each further one is
        // half as large again as the last.
        std::size_t nextSize_ = 256 * 1024;
    };
    Blocks blocks_;
};

} // namespace quelt

#endif
