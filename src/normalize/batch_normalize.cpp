// batchPathNormalize: the batch C entry point. All or nothing: any bad path
// or failure refuses the whole batch.
#include "quelt_core.h"

#include <cerrno>
#include <optional>
#include <string>
#include <vector>

#include "normalize/log_sink.h"
#include "normalize/batch_engine.h"
#include "normalize/batch_result.h"
#include "normalize/guarded_call.h"
#include "normalize/path_input.h"
#include "normalize/rate_limiter.h"

namespace {

using quelt::PathInput;

constexpr size_t kLargestBatch = 1000;

// false with errno set to error, after the record that said why: the
// host's log function may change errno.
bool refusedWith(int error)
{
    errno = error;
    return false;
}

// Copies every entry into inputs; false, after the log record of the first
// bad entry, when one is refused: errno EINVAL, or ENAMETOOLONG for an
// entry of 4096 bytes or more.
bool collectInputs(const char *const *inputPaths, size_t inputCount,
                   std::vector<std::string> &inputs)
{
    inputs.reserve(inputCount);
    for (size_t i = 0; i < inputCount; ++i) {
        const char *entry = inputPaths[i];
        const PathInput input = quelt::classifyPath(entry);
        if (input == PathInput::Null) {
            QUELT_LOG(quelt::kLogError, "batchPathNormalize", "the %zu-th input path is nullptr",
                      i);
            return refusedWith(EINVAL);
        }
        if (input == PathInput::Empty) {
            QUELT_LOG(quelt::kLogError, "batchPathNormalize", "the %zu-th input path is empty", i);
            return refusedWith(EINVAL);
        }
        if (input == PathInput::DotComponents) {
            QUELT_LOG(quelt::kLogWarning, "batchPathNormalize",
                      "the %zu-th input path contains dot components (. or ..): %s", i, entry);
            return refusedWith(EINVAL);
        }
        if (input == PathInput::TooLong) {
            QUELT_LOG(quelt::kLogError, "batchPathNormalize",
                      "the %zu-th input path exceeds maximum length: %s", i, entry);
            return refusedWith(ENAMETOOLONG);
        }
        inputs.emplace_back(entry);
        QUELT_LOG(quelt::kLogInfo, "batchPathNormalize", "the %zu-th input path: %s", i, entry);
    }
    return true;
}

path_normalize_result_t *refusedBatch(int error)
{
    refusedWith(error);
    return nullptr;
}

path_normalize_result_t *normalizeBatch(const char **inputPaths, size_t inputCount)
{
    // One token pays for the whole batch, spent before anything is checked.
    if (!quelt::checkCallRateLimit()) {
        QUELT_LOG(quelt::kLogWarning, "batchPathNormalize",
                  "pathNormalize call rate limit exceeded, rejecting request");
        return refusedBatch(EAGAIN);
    }
    if (inputPaths == nullptr) {
        QUELT_LOG(quelt::kLogError, "batchPathNormalize", "input paths pointer is nullptr");
        return refusedBatch(EINVAL);
    }
    if (inputCount == 0) {
        QUELT_LOG(quelt::kLogError, "batchPathNormalize", "input paths count is 0");
        return refusedBatch(EINVAL);
    }
    if (inputCount > kLargestBatch) {
        QUELT_LOG(quelt::kLogError, "batchPathNormalize",
                  "input paths count %zu exceeds maximum allowed %zu", inputCount, kLargestBatch);
        return refusedBatch(E2BIG);
    }
    QUELT_LOG(quelt::kLogInfo, "batchPathNormalize", "start batch path normalize, total count: %zu",
              inputCount);
    std::vector<std::string> inputs;
    if (!collectInputs(inputPaths, inputCount, inputs))
        return nullptr;
    // None where the mount table could not be read: logged there, errno
    // set; answers without the mounts would pass for right.
    const std::optional<std::vector<std::string>> batch = quelt::normalizedBatch(inputs);
    if (!batch)
        return nullptr;
    const std::vector<std::string> &normalized = *batch;
    if (normalized.size() != inputCount) {
        QUELT_LOG(quelt::kLogError, "batchPathNormalize",
                  "batch normalize result count mismatch, input: %zu, result: %zu", inputCount,
                  normalized.size());
        return refusedBatch(ECANCELED);
    }
    return quelt::copyBatchResult(normalized);
}

} // namespace

// Whatever fails, before the paths are looked at (the limiter's lock) or
// after, ends in one log record and NULL; the string sequences are gone by
// the time it is logged, and no caller-owned memory is left behind; errno
// is ENOMEM when memory ran out and ECANCELED for any other failure.
extern "C" path_normalize_result_t *batchPathNormalize(const char **inputPaths,
                                                      size_t inputCount)
{
    return quelt::guardedCall([&] { return normalizeBatch(inputPaths, inputCount); },
                              [&](const char *what) {
                                  if (what != nullptr)
                                      QUELT_LOG(quelt::kLogError, "batchPathNormalize",
                                                "catch std exception, error: %s, input count: %zu",
                                                what, inputCount);
                                  else
                                      QUELT_LOG(quelt::kLogError, "batchPathNormalize",
                                                "catch unknown exception, input count: %zu",
                                                inputCount);
                              });
}
