/*
 * Forks a child that runs the threads and sends one ThreadMemory back through a pipe. In the
 * child, two counters and two flags under one lock step the threads: the main thread waits until
 * all have started, opens go, waits until all have called, reads the memory, then opens release
 * and joins. The parent takes the struct only after a full read and exit status 0.
 */
#include "thread_memory.h"

#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

namespace quelt_bench {

namespace {

// A field of /proc/self/status in KiB ("VmRSS:    1234 kB"); -1 if absent.
long statusKiB(const char *field)
{
    std::FILE *status = std::fopen("/proc/self/status", "r");
    if (status == nullptr)
        return -1;
    char line[256];
    long value = -1;
    const std::size_t length = std::strlen(field);
    while (std::fgets(line, sizeof line, status) != nullptr) {
        // The colon right after the name keeps a field from matching a longer one that begins with
        // it; strtol skips the blanks and stops before "kB".
        if (std::strncmp(line, field, length) == 0 && line[length] == ':') {
            value = std::strtol(line + length + 1, nullptr, 10);
            break;
        }
    }
    std::fclose(status);
    return value;
}

// Three points every thread passes: started, called, released.
class Gates {
public:
    void arrive(unsigned &count)
    {
        std::lock_guard<std::mutex> hold(lock_);
        ++count;
        changed_.notify_all();
    }
    void waitFor(const unsigned &count, unsigned reached)
    {
        std::unique_lock<std::mutex> hold(lock_);
        // The count is a reference, so each wake-up rereads it under the lock, and an arrival
        // before the wait is not lost.
        changed_.wait(hold, [&] { return count >= reached; });
    }
    void open(bool &gate)
    {
        std::lock_guard<std::mutex> hold(lock_);
        gate = true;
        changed_.notify_all();
    }
    void waitOpen(const bool &gate)
    {
        std::unique_lock<std::mutex> hold(lock_);
        changed_.wait(hold, [&] { return gate; });
    }

    unsigned started = 0;
    unsigned called = 0;
    bool go = false;
    bool release = false;

private:
    std::mutex lock_;
    std::condition_variable changed_;
};

ThreadMemory measureHere(const std::function<void()> &body, unsigned threads, unsigned calls)
{
    const long start = statusKiB("VmRSS");
    Gates gates;
    std::vector<std::thread> running;
    for (unsigned t = 0; t < threads; ++t)
        running.emplace_back([&] {
            gates.arrive(gates.started);
            gates.waitOpen(gates.go);
            for (unsigned i = 0; i < calls; ++i)
                body();
            gates.arrive(gates.called);
            gates.waitOpen(gates.release);
        });
    gates.waitFor(gates.started, threads);
    gates.open(gates.go);
    gates.waitFor(gates.called, threads);
    // Read while the threads are held at release: their stacks and per-thread memory are still
    // there, which an exit could give back.
    const ThreadMemory memory{start, statusKiB("VmRSS"), statusKiB("VmHWM")};
    gates.open(gates.release);
    for (std::thread &thread : running)
        thread.join();
    return memory;
}

} // namespace

ThreadMemory memoryWithThreads(const std::function<void()> &body, unsigned threads,
                               unsigned calls)
{
    int fds[2];
    if (pipe(fds) != 0)
        return {};
    std::fflush(nullptr);
    const pid_t child = fork();
    if (child < 0) {
        close(fds[0]);
        close(fds[1]);
        return {};
    }
    if (child == 0) {
        close(fds[0]);
        ThreadMemory memory;
        try {
            memory = measureHere(body, threads, calls);
        } catch (...) {
        }
        const bool written = write(fds[1], &memory, sizeof memory) == sizeof memory;
        // Leaves without running the atexit handlers or flushing the stdio buffers inherited from
        // the parent.
        _exit(written ? 0 : 1);
    }
    // With the parent's write end closed, a child that dies before writing gives read an end of
    // file instead of an endless wait.
    close(fds[1]);
    ThreadMemory memory;
    const bool read = ::read(fds[0], &memory, sizeof memory) == sizeof memory;
    close(fds[0]);
    int status = 0;
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    if (!read || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return {};
    return memory;
}

} // namespace quelt_bench
