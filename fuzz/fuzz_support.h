// What every fuzz target shares: a log sink that formats and counts the
// records the library writes, a fatal check, and the input cut into lines.
#ifndef QUELT_FUZZ_SUPPORT_H
#define QUELT_FUZZ_SUPPORT_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace quelt_fuzz {

// Records written through quelt_log_v2 since the last resetLog().
void resetLog();
std::size_t logRecordCount();

// Ends the run with the reason on standard error when ok is false; the
// fuzzer keeps the input that did it.
void require(bool ok, const char *what);
// The same, with two texts that should have been equal shown in full.
void requireEqual(const std::string &actual, const std::string &expected, const char *what);

// The input cut at every '\n'; a last line without one counts, an input
// that ends in '\n' has an empty last line.
std::vector<std::string> inputLines(const std::uint8_t *data, std::size_t size);

} // namespace quelt_fuzz

#endif
