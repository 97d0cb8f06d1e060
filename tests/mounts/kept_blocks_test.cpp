// The blocks that one call hands on to the next, of whatever thread: the
// mount table's text and the call arena's tables.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "base/kept_blocks.h"
#include "base/kept_buffer.h"

namespace {

using quelt::KeptBlock;

class KeptBlocksTest : public testing::Test {
protected:
    void SetUp() override { quelt::releaseKeptBlocks(); }
    void TearDown() override { quelt::releaseKeptBlocks(); }
};

TEST_F(KeptBlocksTest, TheNextCallOfAnyThreadFindsTheBlockAsItWasLeft)
{
    const char *bytes = nullptr;
    std::thread([&bytes] {
        KeptBlock block = KeptBlock::take(100000);
        std::memcpy(block.data(), "mountinfo", 9);
        bytes = block.data();
    }).join();
    const std::size_t mapped = quelt::keptBlocksState().mapped;
    KeptBlock next = KeptBlock::take(50000);
    EXPECT_EQ(next.data(), bytes);
    EXPECT_GE(next.size(), 100000u);
    EXPECT_EQ(std::string(next.data(), 9), "mountinfo");
    EXPECT_EQ(quelt::keptBlocksState().mapped, mapped) << "a block was mapped afresh";
}

// The text and the arena of a call each find their own block again.
TEST_F(KeptBlocksTest, EachRequestTakesTheSmallestBlockThatFits)
{
    const char *small = nullptr;
    const char *large = nullptr;
    {
        KeptBlock a = KeptBlock::take(1 << 20);
        KeptBlock b = KeptBlock::take(8 << 20);
        small = a.data();
        large = b.data();
    }
    KeptBlock text = KeptBlock::take(1000);
    KeptBlock arena = KeptBlock::take(5 << 20);
    EXPECT_EQ(text.data(), small);
    EXPECT_EQ(arena.data(), large);
}

// However many threads called at once, the process keeps a few blocks:
// the largest that came back, not the first.
TEST_F(KeptBlocksTest, TheProcessKeepsAFewOfTheLargestBlocksWhateverTheThreads)
{
    std::vector<KeptBlock> held;
    for (std::size_t i = 0; i < quelt::kKeptBlocks; ++i)
        held.push_back(KeptBlock::take(64 * 1024));
    held.push_back(KeptBlock::take(4 << 20));
    const char *largest = held.back().data();
    for (int t = 0; t < 8; ++t)
        held.push_back(KeptBlock::take(64 * 1024));
    held.clear();
    const quelt::KeptBlocksState kept = quelt::keptBlocksState();
    EXPECT_EQ(kept.blocks, quelt::kKeptBlocks);
    KeptBlock next = KeptBlock::take(3 << 20);
    EXPECT_EQ(next.data(), largest);
}

TEST_F(KeptBlocksTest, BlocksTooLargeToKeepOrDiscardedAreNotKept)
{
    {
        KeptBlock huge = KeptBlock::take(quelt::kLargestKeptBlock);
        KeptBlock discarded = KeptBlock::take(4096);
        discarded.discard();
        EXPECT_EQ(discarded.data(), nullptr);
    }
    EXPECT_EQ(quelt::keptBlocksState().blocks, 0u);
}

TEST_F(KeptBlocksTest, ABufferThatGrowsKeepsTheBytesAskedFor)
{
    quelt::KeptBuffer buffer;
    EXPECT_EQ(buffer.capacity(), 0u);
    buffer.grow(16, 0);
    std::memcpy(buffer.data(), "mountinfo", 9);
    buffer.grow(4 << 20, 9);
    EXPECT_GE(buffer.capacity(), 4u << 20);
    EXPECT_EQ(std::string(buffer.data(), 9), "mountinfo");
}

} // namespace
