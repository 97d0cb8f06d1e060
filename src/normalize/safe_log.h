// Logging from the catch handlers of the C entry points.
#ifndef QUELT_NORMALIZE_SAFE_LOG_H
#define QUELT_NORMALIZE_SAFE_LOG_H

namespace quelt {

// Runs log(), a QUELT_LOG call, so that a failing log sink cannot carry an
// exception out of the C interface.
template <typename Log>
void logSafely(const Log &log) noexcept
{
    try {
        log();
    } catch (...) {
    }
}

} // namespace quelt

#endif
