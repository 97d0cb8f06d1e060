#include "entry_calls.h"

#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

#include "quelt_core.h"
#include "standard_output.h"

namespace quelt_tool {

namespace {

// A call refused for want of budget (errno EAGAIN) gets it back within one
// refill period; a call refused for any other reason is refused again, so
// it is not tried again.
constexpr int kAttempts = 20;
constexpr std::chrono::milliseconds kRefillPeriod{10};
// Waits that add up to more than this are no longer a moment: a person
// watching a long input gets told why it slows down.
constexpr std::chrono::milliseconds kNoticedWait{200};

std::chrono::steady_clock::duration waited{};
bool waitSaid = false;

void waitForBudget()
{
    const auto start = std::chrono::steady_clock::now();
    std::this_thread::sleep_for(kRefillPeriod);
    waited += std::chrono::steady_clock::now() - start;
    if (waitSaid || waited <= kNoticedWait)
        return;
    waitSaid = true;
    flushStandardOutput();  // keeps the line in its place among the results
    const std::string line = "quelt-normalize: waiting for the library's call-rate limit "
                             "(100 calls at once, one more every 10 ms)\n";
    ssize_t ignored = write(STDERR_FILENO, line.data(), line.size());
    (void)ignored;
}

// The call's result, with the errno of its refusal (0 when it answered).
template <typename Call>
auto withBudget(Call call, int &error) -> decltype(call())
{
    for (int attempt = 1;; ++attempt) {
        errno = 0;
        auto result = call();
        error = result ? 0 : errno;
        if (result || attempt == kAttempts || error != EAGAIN)
            return result;
        waitForBudget();
    }
}

// Whether the library refused for want of its mount table: its errno is
// that of the failed reading, none of those it gives for its arguments,
// its budget, its memory or another failure of its own.
bool mountTableUnread(int error)
{
    switch (error) {
    case 0:
    case EAGAIN:
    case EINVAL:
    case ENAMETOOLONG:
    case E2BIG:
    case ENOMEM:
    case ECANCELED:
        return false;
    default:
        return true;
    }
}

std::optional<std::string> callOne(const std::string &path)
{
    char *shown = pathNormalize(path.c_str());
    if (shown == nullptr)
        return std::nullopt;
    std::string result(shown);
    std::free(shown);
    return result;
}

std::optional<std::vector<std::string>> callMany(const std::vector<const char *> &pointers)
{
    path_normalize_result_t *batch =
        batchPathNormalize(const_cast<const char **>(pointers.data()), pointers.size());
    if (batch == nullptr)
        return std::nullopt;
    std::vector<std::string> results;
    // Copying into strings can throw, and the batch must be freed on that way out as well.
    try {
        results.assign(batch->paths, batch->paths + batch->count);
    } catch (...) {
        freeBatchPathNormalize(batch);
        throw;
    }
    freeBatchPathNormalize(batch);
    return results;
}

} // namespace

std::optional<std::string> normalizeOne(const std::string &path)
{
    int error = 0;
    return withBudget([&path] { return callOne(path); }, error);
}

std::optional<std::vector<std::string>> normalizeMany(const std::vector<std::string> &paths,
                                                      int *error)
{
    std::vector<const char *> pointers;
    pointers.reserve(paths.size());
    for (const std::string &path : paths)
        pointers.push_back(path.c_str());
    int refusal = 0;
    auto results = withBudget([&pointers] { return callMany(pointers); }, refusal);
    if (error != nullptr)
        *error = mountTableUnread(refusal) ? refusal : 0;
    return results;
}

} // namespace quelt_tool
