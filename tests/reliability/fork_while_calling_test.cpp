// fork() while other threads take tokens from the call budget: the child's
// calls find the budget's lock free.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <cstdlib>
#include <thread>
#include <vector>

#include "call_budget.h"
#include "normalize/rate_limiter.h"
#include "quelt_core.h"

namespace {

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
        if (child == 0) {
            // A child that hangs is ended by the alarm, and says so by its
            // signal.
            alarm(5);
            quelt::checkCallRateLimit();
            char *result = pathNormalize("/");
            std::free(result);
            _exit(0);
        }
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        ends.push_back(WIFSIGNALED(status) ? 128 + WTERMSIG(status) : WEXITSTATUS(status));
        if (ends.back() != 0)
            break;
    }
    done = true;
    for (std::thread &caller : callers)
        caller.join();
    EXPECT_EQ(ends, std::vector<int>(ends.size(), 0)) << "SIGALRM is " << 128 + SIGALRM;
}

} // namespace
