// Hands one normalized path over to the caller of pathNormalize.
#ifndef QUELT_NORMALIZE_PATH_RESULT_H
#define QUELT_NORMALIZE_PATH_RESULT_H

#include <string>

namespace quelt {

// A new malloc copy of `normalized`, which the caller frees. NULL, after a
// log record, when the normalized path is empty or no memory is left.
char *copyResultPath(const std::string &input, const std::string &normalized);

} // namespace quelt

#endif
