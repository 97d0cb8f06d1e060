/*
 * Reads separated paths, has the library normalize them a batch at a time and writes the results
 * in order. A batch is sent when it is full or the input ends, so a shorter input gets no answer
 * before its end.
 */
#include "path_stream.h"

#include <string>
#include <vector>

#include "quelt_core.h"

namespace {

constexpr size_t kBatchSize = 1000;

// Normalizes paths[0..] whose first is input number `first` (from 1).
bool normalizeBatch(const std::vector<std::string> &paths, size_t first, char separator,
                    std::FILE *out)
{
    // These point into the strings of paths, which must stay unchanged until the call returns.
    std::vector<const char *> pointers;
    pointers.reserve(paths.size());
    for (const std::string &path : paths)
        pointers.push_back(path.c_str());
    path_normalize_result_t *result = batchPathNormalize(pointers.data(), pointers.size());
    if (result == nullptr) {
        // A full second batch is named as 1001 to 2000.
        std::fprintf(stderr, "quelt-normalize: refused the batch of input paths %zu to %zu\n",
                     first, first + paths.size() - 1);
        return false;
    }
    for (size_t i = 0; i < result->count; ++i) {
        std::fputs(result->paths[i], out);
        std::fputc(separator, out);
    }
    freeBatchPathNormalize(result);
    return true;
}

} // namespace

bool normalizeStream(std::istream &in, char separator, std::FILE *out)
{
    bool allShown = true;
    size_t first = 1;
    std::vector<std::string> batch;
    std::string path;
    while (std::getline(in, path, separator)) {
        batch.push_back(path);
        if (batch.size() == kBatchSize) {
            // The call stands before &&, so a batch is still normalized after an earlier one was
            // refused.
            allShown = normalizeBatch(batch, first, separator, out) && allShown;
            first += batch.size();
            batch.clear();
        }
    }
    if (!batch.empty())
        allShown = normalizeBatch(batch, first, separator, out) && allShown;
    return allShown;
}
