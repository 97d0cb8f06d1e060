// The guarded region of a C entry point: nothing thrown inside it leaves
// through the C interface.
#ifndef QUELT_NORMALIZE_GUARDED_CALL_H
#define QUELT_NORMALIZE_GUARDED_CALL_H

#include <exception>

namespace quelt {

// Runs body() and hands back its result. An exception that escapes it
// ends in logFailure(what) and a value-initialized result (NULL): what is
// the exception's text, or null for one that is no std::exception. A log
// sink that throws in turn is ignored.
template <typename Body, typename LogFailure>
auto guardedCall(Body body, LogFailure logFailure) noexcept -> decltype(body())
{
    try {
        return body();
    } catch (const std::exception &e) {
        try {
            logFailure(e.what());
        } catch (...) {
        }
    } catch (...) {
        try {
            logFailure(nullptr);
        } catch (...) {
        }
    }
    return {};
}

} // namespace quelt

#endif
