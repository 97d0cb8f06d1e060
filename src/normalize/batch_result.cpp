#include "normalize/batch_result.h"

#include <cerrno>
#include <cstdlib>
#include <memory>
#include <stdexcept>

#include "normalize/log_sink.h"
#include "securec.h"

namespace {

// Owns a record until it is handed out; releases it the way the caller
// would, which also serves a record whose array is filled only in part.
struct BatchResultDeleter {
    void operator()(path_normalize_result_t *result) const { freeBatchPathNormalize(result); }
};
using BatchResultHolder = std::unique_ptr<path_normalize_result_t, BatchResultDeleter>;

// A zeroed array of count pointers, or NULL when no memory is left.
char **newPathArray(size_t count)
{
    const size_t bytes = count * sizeof(char *);
    auto **paths = static_cast<char **>(std::malloc(bytes));
    if (paths != nullptr && memset_s(paths, bytes, 0, bytes) != EOK) {
        std::free(paths);
        throw std::length_error("bounded clear of the paths array refused");
    }
    return paths;
}

// Copies one normalized path into entry j; false, after its log record,
// when it cannot.
bool storePath(path_normalize_result_t &result, size_t j, const std::string &path)
{
    if (path.empty()) {
        QUELT_LOG(quelt::kLogError, "batchPathNormalize", "the %zu-th normalized path is empty",
                  j);
        errno = ECANCELED;  // after the record, which may change errno
        return false;
    }
    const size_t size = path.size() + 1;
    char *copy = static_cast<char *>(std::malloc(size));
    if (copy == nullptr) {
        QUELT_LOG(quelt::kLogError, "batchPathNormalize",
                  "malloc failed for the %zu-th normalized path, length: %zu", j, size);
        errno = ENOMEM;
        return false;
    }
    result.paths[j] = copy;
    // The whole path is copied, however long a mapping made it.
    if (memcpy_s(copy, size, path.data(), path.size()) != EOK)
        throw std::length_error("bounded copy of a normalized path refused");
    copy[path.size()] = '\0';
    QUELT_LOG(quelt::kLogDetail, "batchPathNormalize", "the %zu-th normalized path: %s", j,
              copy);
    return true;
}

} // namespace

namespace quelt {

path_normalize_result_t *copyBatchResult(const std::vector<std::string> &normalized)
{
    const size_t count = normalized.size();
    BatchResultHolder result(
        static_cast<path_normalize_result_t *>(std::malloc(sizeof(path_normalize_result_t))));
    if (!result) {
        QUELT_LOG(kLogError, "batchPathNormalize", "malloc failed for path_normalize_result_t");
        errno = ENOMEM;
        return nullptr;
    }
    result->paths = nullptr;
    result->count = 0;
    result->paths = newPathArray(count);
    if (result->paths == nullptr) {
        QUELT_LOG(kLogError, "batchPathNormalize", "malloc failed for paths array, count: %zu",
                  count);
        errno = ENOMEM;
        return nullptr;
    }
    result->count = count;
    for (size_t j = 0; j < count; ++j) {
        if (!storePath(*result, j, normalized[j]))
            return nullptr;
    }
    QUELT_LOG(kLogInfo, "batchPathNormalize", "batch path normalize success, total count: %zu",
              count);
    return result.release();
}

} // namespace quelt

extern "C" void freeBatchPathNormalize(path_normalize_result_t *result)
{
    if (result == nullptr)
        return;
    if (result->paths != nullptr) {
        for (size_t i = 0; i < result->count; ++i) {
            if (result->paths[i] != nullptr)
                std::free(result->paths[i]);
        }
        std::free(result->paths);
    }
    std::free(result);
}
