#include "base/kept_blocks.h"

#include <sys/mman.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <new>

namespace quelt {

namespace {

// Each mapping begins with its size, so that whoever holds it knows it
// whatever a slot said; the bytes handed out begin after it, aligned for
// anything.
constexpr std::size_t kHeader = 64;
constexpr std::size_t kSmallestMapping = 64 * 1024;

struct Slot {
    std::atomic<void *> base{nullptr};
    // The size of the block last put here: a hint for choosing among the
    // slots without taking each; the block's own header decides.
    std::atomic<std::size_t> size{0};
};

Slot g_slots[kKeptBlocks];
std::atomic<std::size_t> g_mapped{0};

std::size_t mappedSize(void *base)
{
    return *static_cast<const std::size_t *>(base);
}

// Powers of two, so that a table that grows a little still fits the block
// it had.
std::size_t roundedUp(std::size_t bytes)
{
    std::size_t size = kSmallestMapping;
    while (size < bytes && size <= SIZE_MAX / 2)
        size *= 2;
    return size < bytes ? bytes : size;
}

void unmap(void *base) noexcept
{
    const int saved = errno;
    munmap(base, mappedSize(base));
    errno = saved;
}

// Into an empty slot; false when none is.
bool keptInFreeSlot(void *base, std::size_t size) noexcept
{
    for (Slot &slot : g_slots) {
        void *empty = nullptr;
        if (slot.base.load(std::memory_order_relaxed) != nullptr)
            continue;
        slot.size.store(size, std::memory_order_relaxed);
        if (slot.base.compare_exchange_strong(empty, base, std::memory_order_acq_rel))
            return true;
    }
    return false;
}

// The slot whose block looks the smallest.
Slot &smallestSlot() noexcept
{
    Slot *smallest = &g_slots[0];
    for (Slot &slot : g_slots) {
        if (slot.size.load(std::memory_order_relaxed) < smallest->size.load(std::memory_order_relaxed))
            smallest = &slot;
    }
    return *smallest;
}

// With every slot taken, a block replaces the smallest kept one if it is
// larger: small blocks (of an arena that no table sized) would otherwise
// keep the slots for ever, and every call map its large ones afresh.
void keepOrUnmap(void *base) noexcept
{
    const std::size_t size = mappedSize(base);
    if (size > kLargestKeptBlock) {
        unmap(base);
        return;
    }
    if (keptInFreeSlot(base, size))
        return;
    Slot &smallest = smallestSlot();
    if (smallest.size.load(std::memory_order_relaxed) >= size) {
        unmap(base);
        return;
    }
    smallest.size.store(size, std::memory_order_relaxed);
    void *replaced = smallest.base.exchange(base, std::memory_order_acq_rel);
    if (replaced == nullptr)
        return;
    // Put there meanwhile, it may be larger still: it gets a free slot, if
    // one is free by now.
    if (mappedSize(replaced) <= size || !keptInFreeSlot(replaced, mappedSize(replaced)))
        unmap(replaced);
}

// The slot whose block looks the smallest of those large enough; -1: none.
int bestFit(std::size_t mapping)
{
    int best = -1;
    std::size_t bestSize = 0;
    for (int i = 0; i < static_cast<int>(kKeptBlocks); ++i) {
        const Slot &slot = g_slots[i];
        if (slot.base.load(std::memory_order_relaxed) == nullptr)
            continue;
        const std::size_t size = slot.size.load(std::memory_order_relaxed);
        if (size >= mapping && (best < 0 || size < bestSize)) {
            best = i;
            bestSize = size;
        }
    }
    return best;
}

void *kept(std::size_t mapping)
{
    for (std::size_t tries = 0; tries < kKeptBlocks; ++tries) {
        const int fit = bestFit(mapping);
        if (fit < 0)
            return nullptr;
        void *base = g_slots[fit].base.exchange(nullptr, std::memory_order_acq_rel);
        if (base == nullptr)
            continue;  // another thread took it meanwhile
        if (mappedSize(base) >= mapping)
            return base;
        keepOrUnmap(base);  // another thread put a smaller one there meanwhile
    }
    return nullptr;
}

void *mapped(std::size_t mapping)
{
    void *base = mmap(nullptr, mapping, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (base == MAP_FAILED)
        throw std::bad_alloc();
    *static_cast<std::size_t *>(base) = mapping;
    g_mapped.fetch_add(1, std::memory_order_relaxed);
    return base;
}

// The kept blocks go when the library is unloaded, or the process would
// lose them with every dlclose().
struct UnmapAtUnload {
    ~UnmapAtUnload() { releaseKeptBlocks(); }
};
const UnmapAtUnload unmapAtUnload;

} // namespace

KeptBlock &KeptBlock::operator=(KeptBlock &&other) noexcept
{
    if (this != &other) {
        giveBack();
        base_ = other.base_;
        size_ = other.size_;
        other.base_ = nullptr;
        other.size_ = 0;
    }
    return *this;
}

KeptBlock KeptBlock::take(std::size_t bytes)
{
    if (bytes > SIZE_MAX - kHeader)
        throw std::bad_alloc();
    const std::size_t wanted = bytes + kHeader;
    void *base = kept(wanted);
    if (base == nullptr)
        base = mapped(roundedUp(wanted));
    return KeptBlock(base, mappedSize(base));
}

char *KeptBlock::data() const
{
    return base_ == nullptr ? nullptr : static_cast<char *>(base_) + kHeader;
}

std::size_t KeptBlock::size() const
{
    return base_ == nullptr ? 0 : size_ - kHeader;
}

void KeptBlock::giveBack() noexcept
{
    if (base_ == nullptr)
        return;
    keepOrUnmap(base_);
    base_ = nullptr;
    size_ = 0;
}

void KeptBlock::discard() noexcept
{
    if (base_ == nullptr)
        return;
    unmap(base_);
    base_ = nullptr;
    size_ = 0;
}

KeptBlocksState keptBlocksState()
{
    KeptBlocksState state;
    for (const Slot &slot : g_slots) {
        if (slot.base.load() != nullptr) {
            ++state.blocks;
            state.bytes += slot.size.load();
        }
    }
    state.mapped = g_mapped.load();
    return state;
}

void releaseKeptBlocks()
{
    for (Slot &slot : g_slots) {
        void *base = slot.base.exchange(nullptr, std::memory_order_acq_rel);
        if (base != nullptr)
            unmap(base);
    }
}

} // namespace quelt
