// fork() while other threads take tokens from the call budget, or fork at
// the same moment: the child's calls find the budget's lock free, and the
// parent's forks and calls go on.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "call_budget.h"
#include "normalize/rate_limiter.h"
#include "quelt_core.h"

namespace {

// How a child ended: its exit status, or 128 + the signal that ended it.
int endOf(int status)
{
    return WIFSIGNALED(status) ? 128 + WTERMSIG(status) : WEXITSTATUS(status);
}

// A child that takes a token and makes a call; one that hangs is ended
// by the alarm, and says so by its signal.
[[noreturn]] void callInChild()
{
    alarm(5);
    quelt::checkCallRateLimit();
    char *result = pathNormalize("/");
    std::free(result);
    _exit(0);
}

TEST(ForkWhileCallingTest, TheChildsCallsGoThrough)
{
    quelt_test::CallBudgetGuard budget;
    std::atomic<bool> done{false};
    std::vector<std::thread> callers;
    for (int t = 0; t < 4; ++t)
        callers.emplace_back([&done] {
            while (!done)
                quelt::checkCallRateLimit();
        });
    std::vector<int> ends;
    for (int round = 0; round < 200; ++round) {
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0)
            callInChild();
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        ends.push_back(endOf(status));
        if (ends.back() != 0)
            break;
    }
    done = true;
    for (std::thread &caller : callers)
        caller.join();
    EXPECT_EQ(ends, std::vector<int>(ends.size(), 0)) << "SIGALRM is " << 128 + SIGALRM;
}

// Several threads fork at once, over and over, while another takes tokens.
// Each forking thread holds the budget's lock across its own fork and lets
// it go on both sides, whatever the others do meanwhile. The forking runs
// in a child of its own that an alarm ends should the lock be left held.
TEST(ForkWhileCallingTest, ThreadsThatForkAtOnceLetTheLockGo)
{
    constexpr int kForkers = 4;
    constexpr int kForksEach = 1500;
    const auto deadline = std::chrono::seconds(10);
    const pid_t forker = fork();
    ASSERT_GE(forker, 0);
    if (forker == 0) {
        alarm(static_cast<unsigned>(deadline.count()) + 5);
        quelt_test::refillCallBudget();
        std::atomic<bool> done{false};
        std::atomic<int> failedChildren{0};
        std::thread caller([&done] {
            while (!done)
                quelt::checkCallRateLimit();
        });
        const auto end = std::chrono::steady_clock::now() + deadline;
        std::vector<std::thread> forkers;
        for (int t = 0; t < kForkers; ++t)
            forkers.emplace_back([&] {
                for (int i = 0; i < kForksEach && std::chrono::steady_clock::now() < end; ++i) {
                    const pid_t child = fork();
                    if (child == 0)
                        callInChild();
                    int status = 0;
                    if (child < 0 || waitpid(child, &status, 0) != child || endOf(status) != 0)
                        ++failedChildren;
                }
            });
        for (std::thread &thread : forkers)
            thread.join();
        done = true;
        caller.join();
        // The parent's own lock is free as well.
        quelt_test::refillCallBudget();
        _exit(failedChildren == 0 && quelt::checkCallRateLimit() ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(forker, &status, 0), forker);
    EXPECT_EQ(endOf(status), 0) << "1: a child hung or failed; " << 128 + SIGALRM
                                << ": the forking threads hung";
}

} // namespace
