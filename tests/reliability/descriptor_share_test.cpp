// The library takes a small share of the process's descriptors, however
// many threads call it: at the usual limit of 1,024 descriptors, 64 threads
// normalizing against 300 binds leave the host's own open() working, and
// every answer is right.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "mount_sandbox.h"
#include "normalize_calls.h"

namespace {

using quelt_test::MountSandbox;

constexpr int kThreads = 64;
constexpr int kBinds = 300;

// The soft limit of open files set for as long as the object lives.
class OpenFileLimit {
public:
    explicit OpenFileLimit(rlim_t soft)
    {
        getrlimit(RLIMIT_NOFILE, &saved_);
        rlimit lowered = saved_;
        lowered.rlim_cur = soft;
        set_ = setrlimit(RLIMIT_NOFILE, &lowered) == 0;
    }
    ~OpenFileLimit() { setrlimit(RLIMIT_NOFILE, &saved_); }
    bool set() const { return set_; }

private:
    rlimit saved_{};
    bool set_ = false;
};

class DescriptorShareTest : public quelt_test::EntryPointTest {
protected:
    void SetUp() override
    {
        QUELT_REQUIRE_MOUNTS();
        EntryPointTest::SetUp();
    }
};

TEST_F(DescriptorShareTest, SixtyFourThreadsLeaveTheHostItsDescriptors)
{
    MountSandbox sandbox;
    const std::string disk = sandbox.path("disk");
    sandbox.mount(sandbox.addDisk(), disk, "ext4");
    std::vector<std::string> sources, answers;
    for (int i = 0; i < kBinds; ++i) {
        // Deep and apart, mount points and sources alike: a reader that
        // walked them would hold a directory for each level.
        const std::string name = "/d" + std::to_string(i) + "/a/b/c";
        MountSandbox::makeDirs(disk + name);
        quelt_test::bindHere(disk + name, sandbox.path("shown") + name);
        sources.push_back(disk + name + "/f");
        answers.push_back(sandbox.path("shown") + name + "/f");
    }
    const std::string probe = sandbox.path("probe");
    MountSandbox::writeFile(probe, "x\n");

    const OpenFileLimit limit(1024);
    ASSERT_TRUE(limit.set());
    std::atomic<bool> stop{false};
    std::atomic<unsigned> wrong{0}, calls{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            for (size_t i = static_cast<size_t>(t); !stop; i += kThreads) {
                quelt_test::refillCallBudget();
                const size_t at = i % sources.size();
                wrong += quelt_test::normalizePath(sources[at].c_str()) != answers[at];
                ++calls;
            }
        });
    }
    unsigned opens = 0, failedOpens = 0;
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(1500);
    for (; std::chrono::steady_clock::now() < end; ++opens) {
        const int fd = open(probe.c_str(), O_RDONLY | O_CLOEXEC);
        failedOpens += fd < 0;
        if (fd >= 0)
            close(fd);
    }
    stop = true;
    for (std::thread &thread : threads)
        thread.join();

    EXPECT_GT(calls.load(), 0u);
    EXPECT_EQ(wrong.load(), 0u) << "of " << calls.load() << " calls";
    EXPECT_EQ(failedOpens, 0u) << "of " << opens << " opens of the host";
}

} // namespace
