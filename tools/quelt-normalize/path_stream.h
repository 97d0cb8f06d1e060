// Normalizing a stream of paths in batches.
#ifndef QUELT_TOOLS_PATH_STREAM_H
#define QUELT_TOOLS_PATH_STREAM_H

#include <cstdio>
#include <istream>

// Reads paths from `in`, each ended by `separator` (the last one may lack
// it), normalizes them with batchPathNormalize in batches of at most 1000
// and writes each result to `out`, ended by `separator`, in input order. A
// refused batch is reported on standard error and its paths are left out.
// False when a batch was refused.
bool normalizeStream(std::istream &in, char separator, std::FILE *out);

#endif
