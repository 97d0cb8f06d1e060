// Calls of the normalization entry points as tests make them: inputs as the
// C interface takes them, results as strings with the library's memory
// released, and a fixture with a full call budget and an empty log.
#ifndef QUELT_TEST_NORMALIZE_CALLS_H
#define QUELT_TEST_NORMALIZE_CALLS_H

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "c_results.h"
#include "call_budget.h"
#include "log_capture.h"
#include "quelt_core.h"

namespace quelt_test {

class EntryPointTest : public testing::Test {
protected:
    void SetUp() override { clearLog(); }
    CallBudgetGuard budget;
};

// The result of pathNormalize, its buffer freed; nullopt when refused.
inline std::optional<std::string> normalizePath(const char *path)
{
    return takeString(pathNormalize(path));
}

// nullopt stands for a NULL entry.
using BatchEntries = std::vector<std::optional<std::string>>;

// An array of C strings that lives as long as this object.
class BatchInput {
public:
    explicit BatchInput(BatchEntries entries) : entries_(std::move(entries))
    {
        for (const auto &entry : entries_)
            pointers_.push_back(entry ? entry->c_str() : nullptr);
    }
    const char **data() { return pointers_.data(); }
    size_t size() const { return pointers_.size(); }

private:
    BatchEntries entries_;
    std::vector<const char *> pointers_;
};

// The result of a batch call, its record released; nullopt when refused.
inline std::optional<std::vector<std::string>> normalizeBatch(const BatchEntries &entries)
{
    BatchInput input(entries);
    return takeBatch(batchPathNormalize(input.data(), input.size()));
}

} // namespace quelt_test

#endif
