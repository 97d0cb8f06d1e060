// The log sink lives in the bottom layer, where the mount and overlay code
// reach it too; the normalization service takes it by this name.
#ifndef QUELT_NORMALIZE_LOG_SINK_H
#define QUELT_NORMALIZE_LOG_SINK_H

#include "base/log_sink.h"

#endif
