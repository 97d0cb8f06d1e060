// The guarded region of a C entry point: nothing thrown inside it leaves
// through the C interface.
#ifndef QUELT_NORMALIZE_GUARDED_CALL_H
#define QUELT_NORMALIZE_GUARDED_CALL_H

#include <cerrno>
#include <exception>
#include <new>

namespace quelt {

// Runs body() and hands back its result. An exception that escapes it
// ends in logFailure(what) and a value-initialized result (NULL): what is
// the exception's text, or null for one that is no std::exception. A log
// sink that throws in turn is ignored. errno is set after the record, which
// may change it: ENOMEM when memory ran out, ECANCELED for any other
// failure.
template <typename Body, typename LogFailure>
auto guardedCall(Body body, LogFailure logFailure) noexcept -> decltype(body())
{
    int error = ECANCELED;
    try {
        return body();
    } catch (const std::exception &e) {
        if (dynamic_cast<const std::bad_alloc *>(&e) != nullptr)
            error = ENOMEM;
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
    errno = error;
    return {};
}

} // namespace quelt

#endif
