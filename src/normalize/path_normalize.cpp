// pathNormalize: the single-path C entry point.
#include "quelt_core.h"

#include <cerrno>
#include <optional>
#include <string>

#include "normalize/log_sink.h"
#include "normalize/engine.h"
#include "normalize/guarded_call.h"
#include "normalize/path_input.h"
#include "normalize/path_result.h"
#include "normalize/rate_limiter.h"

namespace {

using quelt::PathInput;

const char *printable(const char *path)
{
    return path != nullptr ? path : "(null)";
}

// NULL with errno set to error, after the record that said why: the host's
// log function may change errno.
char *refusedWith(int error)
{
    errno = error;
    return nullptr;
}

char *normalizeRequest(const char *path)
{
    // The token is spent before the argument is looked at.
    if (!quelt::checkCallRateLimit()) {
        QUELT_LOG(quelt::kLogWarning, "pathNormalize",
                  "pathNormalize call rate limit exceeded, rejecting request");
        return refusedWith(EAGAIN);
    }
    const PathInput input = quelt::classifyPath(path);
    if (input == PathInput::Null || input == PathInput::Empty) {
        QUELT_LOG(quelt::kLogError, "pathNormalize", "input path is invalid (null or empty)");
        return refusedWith(EINVAL);
    }
    // Refused rather than handed back: a caller must not take a path that
    // still holds "." or ".." for a normalized one.
    if (input == PathInput::DotComponents) {
        QUELT_LOG(quelt::kLogWarning, "pathNormalize",
                  "input path contains dot components (. or ..), returning original path: %s",
                  path);
        return refusedWith(EINVAL);
    }
    QUELT_LOG(quelt::kLogInfo, "pathNormalize", "input path : %s", path);
    if (input == PathInput::TooLong) {
        QUELT_LOG(quelt::kLogError, "pathNormalize", "input path is too long: %s", path);
        return refusedWith(ENAMETOOLONG);
    }
    const std::string accepted(path);
    // None where the mount table could not be read: logged there, errno
    // set; an answer without the mounts would pass for right.
    const std::optional<std::string> normalized = quelt::normalizedPath(accepted);
    if (!normalized)
        return nullptr;
    return quelt::copyResultPath(accepted, *normalized);
}

} // namespace

// Whatever fails, before the engine (the limiter's lock, copying the
// argument) or in it, ends in one log record and NULL, with errno ENOMEM
// when memory ran out and ECANCELED for any other failure.
extern "C" char *pathNormalize(const char *path)
{
    return quelt::guardedCall([&] { return normalizeRequest(path); },
                              [&](const char *what) {
                                  if (what != nullptr)
                                      QUELT_LOG(quelt::kLogError, "pathNormalize",
                                                "pathNormalize: catch std exception, error: %s, "
                                                "input path: %s",
                                                what, printable(path));
                                  else
                                      QUELT_LOG(quelt::kLogError, "pathNormalize",
                                                "pathNormalize: catch unknown exception, input "
                                                "path: %s",
                                                printable(path));
                              });
}
