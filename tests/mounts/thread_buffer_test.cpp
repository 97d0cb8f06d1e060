// The buffer a thread keeps for its next reading of the mount table.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <thread>

#include "base/thread_buffer.h"

namespace {

using quelt::ThreadBuffer;

TEST(ThreadBufferTest, TheNextBufferOfTheThreadIsTheLastOne)
{
    ThreadBuffer::releaseKept();
    const char *bytes = nullptr;
    {
        ThreadBuffer first;
        first.grow(100000, 0);
        first.data()[0] = 'm';
        bytes = first.data();
    }
    ThreadBuffer next;
    EXPECT_EQ(next.data(), bytes);
    EXPECT_EQ(next.capacity(), 100000u);
    EXPECT_EQ(next.data()[0], 'm');
}

// A reading made while another is under way (from a log callback) takes a
// buffer of its own; the larger of the two stays.
TEST(ThreadBufferTest, ABufferInUseIsNotHandedOutAgain)
{
    ThreadBuffer::releaseKept();
    const char *larger = nullptr;
    {
        ThreadBuffer outer;
        outer.grow(200000, 0);
        larger = outer.data();
        {
            ThreadBuffer inner;
            EXPECT_EQ(inner.capacity(), 0u);
            inner.grow(1000, 0);
            EXPECT_NE(inner.data(), outer.data());
        }
    }
    ThreadBuffer next;
    EXPECT_EQ(next.data(), larger);
}

TEST(ThreadBufferTest, GrowingKeepsTheBytesAskedFor)
{
    ThreadBuffer buffer;
    buffer.grow(16, 0);
    std::memcpy(buffer.data(), "mountinfo", 9);
    buffer.grow(1 << 20, 9);
    EXPECT_EQ(std::string(buffer.data(), 9), "mountinfo");
}

TEST(ThreadBufferTest, AnOversizedBufferAndOtherThreadsBuffersAreNotKept)
{
    ThreadBuffer::releaseKept();
    {
        ThreadBuffer huge;
        huge.grow(ThreadBuffer::kLargestKept + 1, 0);
    }
    EXPECT_EQ(ThreadBuffer().capacity(), 0u);
    std::thread([] {
        ThreadBuffer other;
        other.grow(4096, 0);
    }).join();
    EXPECT_EQ(ThreadBuffer().capacity(), 0u);
}

} // namespace
