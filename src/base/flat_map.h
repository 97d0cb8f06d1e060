// A hash table of one call's working index: its entries in one array in
// the arena, found by open addressing (linear probing), instead of a node
// of its own for every entry and a list per bucket. Keys and values are
// small and copied (views, numbers); nothing is ever erased.
#ifndef QUELT_BASE_FLAT_MAP_H
#define QUELT_BASE_FLAT_MAP_H

#include <cstddef>
#include <functional>
#include <memory_resource>
#include <utility>
#include <vector>

namespace quelt {

template <typename Key, typename Value, typename Hash, typename Equal = std::equal_to<Key>>
class FlatMap {
public:
    // Room for expected entries without growing.
    FlatMap(std::size_t expected, std::pmr::memory_resource *resource)
        : slots_(capacityFor(expected), resource)
    {
    }

    // The value at key, and true when it was added as value just now.
    std::pair<Value *, bool> tryEmplace(const Key &key, const Value &value)
    {
        if (2 * (size_ + 1) > slots_.size())
            grow();
        Slot &slot = slots_[indexOf(key)];
        if (slot.used)
            return {&slot.value, false};
        slot = Slot{key, value, true};
        ++size_;
        return {&slot.value, true};
    }

    // The value at key, or null.
    const Value *find(const Key &key) const
    {
        const Slot &slot = slots_[indexOf(key)];
        return slot.used ? &slot.value : nullptr;
    }

    std::size_t size() const { return size_; }

    // visit(key, value) for every entry, in no order that means anything.
    template <typename Visit>
    void forEach(Visit visit) const
    {
        for (const Slot &slot : slots_)
            if (slot.used)
                visit(slot.key, slot.value);
    }

private:
    struct Slot {
        Key key{};
        Value value{};
        bool used = false;
    };

    // A power of two at least twice expected, so that probes stay short.
    static std::size_t capacityFor(std::size_t expected)
    {
        std::size_t capacity = 16;
        while (capacity < 2 * expected)
            capacity *= 2;
        return capacity;
    }

    // The slot holding key, or the free one where it belongs.
    std::size_t indexOf(const Key &key) const
    {
        const std::size_t mask = slots_.size() - 1;
        for (std::size_t at = Hash()(key) & mask;; at = (at + 1) & mask) {
            const Slot &slot = slots_[at];
            if (!slot.used || Equal()(slot.key, key))
                return at;
        }
    }

    void grow()
    {
        std::pmr::vector<Slot> old(2 * slots_.size(), slots_.get_allocator());
        old.swap(slots_);
        for (const Slot &slot : old)
            if (slot.used)
                slots_[indexOf(slot.key)] = slot;
    }

    std::pmr::vector<Slot> slots_;
    std::size_t size_ = 0;
};

} // namespace quelt

#endif
