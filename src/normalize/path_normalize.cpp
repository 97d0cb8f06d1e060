// pathNormalize: the single-path C entry point.
#include "quelt_core.h"

#include <exception>
#include <string>

#include "normalize/engine.h"
#include "normalize/log_sink.h"
#include "normalize/path_result.h"
#include "normalize/rate_limiter.h"
#include "normalize/safe_log.h"

namespace {

constexpr size_t kLongestInputPath = 4095;

const char *printable(const char *path)
{
    return path != nullptr ? path : "(null)";
}

char *normalizeAccepted(const std::string &input)
{
    if (input.size() > kLongestInputPath) {
        QUELT_LOG(quelt::kLogError, "pathNormalize", "input path is too long: %s",
                  input.c_str());
        return nullptr;
    }
    return quelt::copyResultPath(input, _pathNormalize(input));
}

char *normalizeRequest(const char *path)
{
    // The token is spent before the argument is looked at.
    if (!checkCallRateLimit()) {
        QUELT_LOG(quelt::kLogWarning, "pathNormalize",
                  "pathNormalize call rate limit exceeded, rejecting request");
        return nullptr;
    }
    if (path == nullptr || path[0] == '\0') {
        QUELT_LOG(quelt::kLogError, "pathNormalize", "input path is invalid (null or empty)");
        return nullptr;
    }
    const std::string input(path);
    // Refused rather than handed back: a caller must not take a path that
    // still holds "." or ".." for a normalized one.
    if (containsDotComponents(input)) {
        QUELT_LOG(quelt::kLogWarning, "pathNormalize",
                  "input path contains dot components (. or ..), returning original path: %s",
                  path);
        return nullptr;
    }
    QUELT_LOG(quelt::kLogInfo, "pathNormalize", "input path : %s", path);
    return normalizeAccepted(input);
}

} // namespace

// Whatever fails, before the engine (the limiter's lock, copying the
// argument) or in it, ends in one log record and NULL.
extern "C" char *pathNormalize(const char *path)
{
    try {
        return normalizeRequest(path);
    } catch (const std::exception &e) {
        quelt::logSafely([&] {
            QUELT_LOG(quelt::kLogError, "pathNormalize",
                      "pathNormalize: catch std exception, error: %s, input path: %s",
                      e.what(), printable(path));
        });
    } catch (...) {
        quelt::logSafely([&] {
            QUELT_LOG(quelt::kLogError, "pathNormalize",
                      "pathNormalize: catch unknown exception, input path: %s",
                      printable(path));
        });
    }
    return nullptr;
}
