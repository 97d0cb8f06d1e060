// Records every log record that the library writes, for tests to assert on.
// The test programs define quelt_log_v2 themselves and export it, so the
// library binds its log calls to this capture at load time.
#ifndef QUELT_TEST_LOG_CAPTURE_H
#define QUELT_TEST_LOG_CAPTURE_H

#include <string>
#include <vector>

namespace quelt_test {

struct LogRecord {
    int level;
    int module;
    bool reservedNull;  // both pointer-sized arguments were 0
    std::string function;
    int line;
    std::string message;  // the formatted text
};

// Forgets every record captured so far.
void clearLog();

// The records captured since the last clearLog(), in call order.
std::vector<LogRecord> logRecords();

// "level|function|message" per record, one per line: easy to compare whole
// and to carry out of a child process.
std::string logTranscript();

} // namespace quelt_test

#endif
