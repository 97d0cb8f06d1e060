// The per-directory buffers of a recursive listing. They live on the heap:
// a tree may be some two thousand levels deep, more than a thread's stack
// holds at eight kilobytes a level.
#ifndef QUELT_FILEUTIL_LISTING_BUFFERS_H
#define QUELT_FILEUTIL_LISTING_BUFFERS_H

#include <cstdlib>

#include "base/c_resources.h"
#include "fileutil/path_list.h"

namespace fileutil {

struct ListingBuffers {
    char base[kListPathBufferSize];
    char entry[kListPathBufferSize];
};

using ListingBuffersPtr = quelt::MallocPtr<ListingBuffers>;

inline ListingBuffersPtr newListingBuffers()
{
    return ListingBuffersPtr(static_cast<ListingBuffers *>(std::malloc(sizeof(ListingBuffers))));
}

} // namespace fileutil

#endif
