// The result arrays of the directory listings: malloc'd strings in a
// malloc'd array with one slot per path, owned by the caller once handed out.
#ifndef QUELT_FILEUTIL_PATH_LIST_H
#define QUELT_FILEUTIL_PATH_LIST_H

#include <cerrno>
#include <cstddef>

namespace fileutil {

// Size of the buffers that hold a listing's base and entry paths: at most
// 4096 characters.
constexpr size_t kListPathBufferSize = 4097;

// Writes base "/" name into buffer (kListPathBufferSize bytes). False, with
// errno ENAMETOOLONG, when it does not fit: the listing then fails whole,
// since a path cut short could name another object, or the same text as
// another entry, and one left out would hide its entry from the caller.
bool composeListedPath(char *buffer, const char *base, const char *name);

// Writes path into buffer (kListPathBufferSize bytes) with one trailing '/'
// removed, so that the root directory gives the empty base. False, with
// errno ENAMETOOLONG, when the path does not fit.
bool copyListBase(char *buffer, const char *path);

// How one directory of a recursive listing went.
enum class ListWalk {
    Listed,      // its entries were read
    Unreadable,  // refused, or it could not be examined or opened
    OutOfMemory, // an allocation failed: the whole listing fails
    Failed,      // descriptors ran out, a path does not fit, or a
                 // directory's path names another object: the whole
                 // listing fails as if nothing were read
};

// What a listing does with a path that does not fit: it fails whole.
inline ListWalk pathTooLong()
{
    errno = ENAMETOOLONG;
    return ListWalk::Failed;
}

// Paths gathered by one listing call. Whatever is still held when the list
// goes away is released.
class PathList {
public:
    PathList() = default;
    ~PathList();
    PathList(const PathList &) = delete;
    PathList &operator=(const PathList &) = delete;

    // Appends a malloc'd copy of path; false when an allocation fails.
    bool appendCopy(const char *path);

    int count() const { return static_cast<int>(count_); }

    // Hands out the array, exactly count() slots long, or NULL when it is
    // empty; the list is empty afterwards.
    char **release();

private:
    bool reserveOne();

    char **items_ = nullptr;
    size_t count_ = 0;
    size_t capacity_ = 0;
};

// Runs a listing for an exported entry point: refuses a NULL path or
// counter; hands out the array and sets *count for a finished walk; gives
// NULL with *count 0 when memory ran out (also as std::bad_alloc from the
// walk), and NULL with *count untouched
// when the directory could not be read at all or the walk Failed.
char **runListing(ListWalk (*walk)(const char *path, PathList &list), const char *path,
                  int *count);

} // namespace fileutil

#endif
