// libmount's parse of a mountinfo text, a piece of a few lines at a time.
//
// A table parsed whole holds an entry and its texts for every mount at
// once, on the heap of the calling thread: over 2 MB at 5,000 mounts. The C
// library keeps that much free in the thread's malloc arena for its next
// call, so that with many threads calling every one kept its own. Parsed
// into one table a piece at a time, the table emptied after each piece's
// records are copied out, the heap holds one piece's entries at most, and
// each piece reuses the chunks the one before it freed.
#ifndef QUELT_MOUNTS_MOUNT_INFO_PARSE_H
#define QUELT_MOUNTS_MOUNT_INFO_PARSE_H

#include <cstddef>

#include "base/call_arena.h"
#include "mounts/mount_records.h"

namespace quelt {

// Lines parsed at a time.
constexpr std::size_t kLinesAPiece = 64;

// The records of text, whole lines as mountinfo writes them, appended to
// records in the text's order, as recordsOf gives them for the text parsed
// whole (the table keeps the format its first line showed). False when a
// line is no mount, or none is. Raises std::bad_alloc when memory runs out,
// also where libmount would drop the entry it had no memory for.
bool parseMountInfo(const char *text, std::size_t size, CallArena &arena, MountRecords &records);

} // namespace quelt

#endif
