// What the normalization tests read from the captured log.
#ifndef QUELT_TEST_NORMALIZE_LOG_H
#define QUELT_TEST_NORMALIZE_LOG_H

#include <string>

#include "log_capture.h"

namespace quelt_test {

// "level|function|message" lines of the records of one function only: the
// mount and configuration readers below the entry points log on their own.
inline std::string transcriptOf(const std::string &function)
{
    std::string text;
    for (const LogRecord &r : logRecords()) {
        if (r.function == function)
            text += std::to_string(r.level) + "|" + r.function + "|" + r.message + "\n";
    }
    return text;
}

// True when every record so far was written with module 3 and two zero
// reserved arguments.
inline bool recordsWellFormed()
{
    for (const LogRecord &r : logRecords()) {
        if (r.module != 3 || !r.reservedNull || r.line <= 0)
            return false;
    }
    return true;
}

} // namespace quelt_test

#endif
