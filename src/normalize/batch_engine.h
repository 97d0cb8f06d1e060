// Normalizes a whole batch against one mapping list.
#ifndef QUELT_NORMALIZE_BATCH_ENGINE_H
#define QUELT_NORMALIZE_BATCH_ENGINE_H

#include <optional>
#include <string>
#include <vector>

#include "base/visibility.h"

// Raises std::runtime_error (quelt::MountTableUnread) when the mount table
// cannot be read.
QUELT_EXPORTED std::vector<std::string> _batchPathNormalize(const std::vector<std::string> &inputs);

namespace quelt {

struct TableFiles;

// The same (against the tables of files, when given); none, with errno
// set, when the mount table cannot be read.
std::optional<std::vector<std::string>> normalizedBatch(const std::vector<std::string> &inputs,
                                                        const TableFiles *files = nullptr);

} // namespace quelt

#endif
