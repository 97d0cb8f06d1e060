// The working memory of one call. The tables and texts that a call builds
// only to drop them before it returns come from here: each is a bump of a
// pointer instead of an allocation of its own, and all of them go back
// together when the arena does. Nothing in it outlives the call.
#ifndef QUELT_BASE_CALL_ARENA_H
#define QUELT_BASE_CALL_ARENA_H

#include <memory_resource>
#include <string_view>

namespace quelt {

class CallArena {
public:
    CallArena();
    CallArena(const CallArena &) = delete;
    CallArena &operator=(const CallArena &) = delete;

    std::pmr::memory_resource *resource() { return &resource_; }

    // A copy of text in the arena, followed by a NUL so that it can be
    // handed to the system as it is.
    std::string_view copy(std::string_view text);
    // The same for two texts joined.
    std::string_view copy(std::string_view first, std::string_view second);

private:
    std::pmr::monotonic_buffer_resource resource_;
};

} // namespace quelt

#endif
