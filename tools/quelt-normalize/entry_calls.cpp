#include "entry_calls.h"

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <thread>

#include "quelt_core.h"

namespace quelt_tool {

namespace {

// A call refused for want of budget gets it back within one refill period;
// a path refused for any other reason is refused again, so the attempts
// end. A call that could not read the mount table says so in errno: the
// next one would fail the same way.
constexpr int kAttempts = 20;
constexpr std::chrono::milliseconds kRefillPeriod{10};

template <typename Call>
auto withBudget(Call call) -> decltype(call())
{
    for (int attempt = 1;; ++attempt) {
        errno = 0;
        auto result = call();
        if (result || attempt == kAttempts || errno != 0)
            return result;
        std::this_thread::sleep_for(kRefillPeriod);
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
    return withBudget([&path] { return callOne(path); });
}

std::optional<std::vector<std::string>> normalizeMany(const std::vector<std::string> &paths)
{
    std::vector<const char *> pointers;
    pointers.reserve(paths.size());
    for (const std::string &path : paths)
        pointers.push_back(path.c_str());
    return withBudget([&pointers] { return callMany(pointers); });
}

} // namespace quelt_tool
