// A mount table of 100,000 mounts, the most a mount namespace holds by
// default, read call after call: the memory of each call is the memory the
// call before it gave back, not a fresh mapping whose pages are faulted in
// again every time (some 50 MB at this size).
#include <gtest/gtest.h>

#include <sys/resource.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "call_budget.h"
#include "mount_sandbox.h"
#include "base/kept_blocks.h"
#include "quelt_core.h"

namespace {

using quelt_test::MountSandbox;

constexpr unsigned kMounts = 100000;

// A sanitizer's allocator keeps freed blocks aside for a while and hands
// out fresh pages meanwhile: there the pages a call faults in say nothing
// of the library, only what it maps itself does.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kPlainAllocator = false;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
constexpr bool kPlainAllocator = false;
#else
constexpr bool kPlainAllocator = true;
#endif
#else
constexpr bool kPlainAllocator = true;
#endif

// The disk at /sysroot and a bind of a directory of it for every mount.
std::string largeTable()
{
    std::string text = "20 1 7:3 / /sysroot rw - ext4 /dev/vda3 rw\n";
    text.reserve(kMounts * 64);
    for (unsigned i = 1; i < kMounts; ++i) {
        const std::string n = std::to_string(i);
        text += std::to_string(20 + i) + " 20 7:3 /data/d" + n + " /srv/d" + n +
                " rw,relatime - ext4 /dev/vda3 rw\n";
    }
    return text;
}

long minorFaults()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_minflt;
}

// The pages that a call faults in once it has been made before, and the
// blocks mapped for it.
struct Repeated {
    long faults = 0;
    std::size_t mapped = 0;
};

template <typename Call>
Repeated repeated(Call call)
{
    call();
    const long faults = minorFaults();
    const std::size_t mapped = quelt::keptBlocksState().mapped;
    call();
    return {minorFaults() - faults, quelt::keptBlocksState().mapped - mapped};
}

TEST(LargeTableTest, RepeatedCallsMapNothingAfresh)
{
    QUELT_REQUIRE_MOUNTS();
    MountSandbox sandbox;
    MountSandbox::writeFile(sandbox.path("proc/self/mountinfo"), largeTable());
    const std::string out = quelt_test::runInChroot(sandbox.top(), [] {
        quelt_test::refillCallBudget();
        const char *path = "/sysroot/data/d99999/f";
        const Repeated single = repeated([path] {
            char *shown = pathNormalize(path);
            const bool right = shown != nullptr && std::string(shown) == "/srv/d99999/f";
            std::free(shown);
            if (!right)
                std::abort();
        });
        const char *inputs[] = {path, "/sysroot/data/d7/f"};
        const Repeated batch = repeated([&inputs] {
            path_normalize_result_t *shown = batchPathNormalize(inputs, 2);
            if (shown == nullptr)
                std::abort();
            freeBatchPathNormalize(shown);
        });
        // A few pages come and go with the heap's small blocks; the tables
        // of one call take some 12,000.
        const auto judged = [](const Repeated &r) {
            const bool few = r.faults < 1000 || !kPlainAllocator;
            return std::string(few ? "few faults" : std::to_string(r.faults) + " faults") + ", " +
                   std::to_string(r.mapped) + " mapped";
        };
        return "single: " + judged(single) + "\nbatch: " + judged(batch);
    });
    EXPECT_EQ(out, "single: few faults, 0 mapped\nbatch: few faults, 0 mapped");
}

} // namespace
