// The log sink lives in the bottom layer; this name is kept for the code
// that looks for it beside the normalization service.
#include "base/log_sink.h"
