// The library's entry points, called so that a long input waits for the
// call budget (100 calls at once, one more every 10 ms) instead of failing:
// a call refused with errno EAGAIN is made again, any other refusal stands.
// Once the waits of a run add up to more than 200 ms, standard error says
// so, once.
#ifndef QUELT_TOOLS_ENTRY_CALLS_H
#define QUELT_TOOLS_ENTRY_CALLS_H

#include <optional>
#include <string>
#include <vector>

namespace quelt_tool {

// pathNormalize. Nothing when the library refuses a path that it takes
// (refusalReason() has no reason) even after waiting for the budget.
std::optional<std::string> normalizeOne(const std::string &path);

// batchPathNormalize, for at most 1000 such paths; the results in order.
// When the library refuses the batch, error (if given) is set to its errno
// when the mount table could not be read, and to 0 otherwise.
std::optional<std::vector<std::string>> normalizeMany(const std::vector<std::string> &paths,
                                                      int *error = nullptr);

} // namespace quelt_tool

#endif
