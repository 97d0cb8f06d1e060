#include "normalize/path_result.h"

#include <cerrno>
#include <cstdlib>
#include <stdexcept>

#include "base/c_resources.h"
#include "normalize/log_sink.h"
#include "securec.h"

namespace quelt {

char *copyResultPath(const std::string &input, const std::string &normalized)
{
    if (normalized.empty()) {
        QUELT_LOG(kLogError, "pathNormalize", "result length is 0,  %s", input.c_str());
        errno = ECANCELED;  // after the record, which may change errno
        return nullptr;
    }
    // Held until it is handed out, so that nothing leaks if logging throws.
    const size_t size = normalized.size() + 1;
    MallocPtr<char> buffer(static_cast<char *>(std::malloc(size)));
    if (!buffer) {
        QUELT_LOG(kLogError, "pathNormalize", "malloc failed.");
        errno = ENOMEM;
        return nullptr;
    }
    // The whole result is copied, however long a mapping made it.
    if (memcpy_s(buffer.get(), size, normalized.data(), normalized.size()) != EOK)
        throw std::length_error("bounded copy of the normalized path refused");
    buffer.get()[normalized.size()] = '\0';
    QUELT_LOG(kLogInfo, "pathNormalize", "return path : %s", buffer.get());
    return buffer.release();
}

} // namespace quelt
