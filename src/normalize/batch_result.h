// Hands a batch of normalized paths over to the caller of
// batchPathNormalize.
#ifndef QUELT_NORMALIZE_BATCH_RESULT_H
#define QUELT_NORMALIZE_BATCH_RESULT_H

#include <string>
#include <vector>

#include "quelt_core.h"

namespace quelt {

// A new record holding a malloc copy of every normalized path, in order,
// which the caller releases with freeBatchPathNormalize. NULL, after a log
// record and with everything built so far released, when a path is empty
// or no memory is left. `normalized` holds 1 to 1000 paths.
path_normalize_result_t *copyBatchResult(const std::vector<std::string> &normalized);

} // namespace quelt

#endif
