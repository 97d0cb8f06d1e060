#include "fileutil/path_list.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

namespace fileutil {

bool composeListedPath(char *buffer, const char *base, const char *name)
{
    const int length = std::snprintf(buffer, kListPathBufferSize, "%s/%s", base, name);
    if (length >= 0 && static_cast<size_t>(length) < kListPathBufferSize)
        return true;
    errno = ENAMETOOLONG;
    return false;
}

bool copyListBase(char *buffer, const char *path)
{
    size_t length = std::strlen(path);
    if (length >= kListPathBufferSize) {
        errno = ENAMETOOLONG;
        return false;
    }
    if (length > 0 && path[length - 1] == '/')
        --length;
    std::memcpy(buffer, path, length);
    buffer[length] = '\0';
    return true;
}

PathList::~PathList()
{
    // free() may change errno, which could still hold the reason a walk failed.
    const int saved = errno;
    for (size_t i = 0; i < count_; ++i)
        std::free(items_[i]);
    std::free(items_);
    errno = saved;
}

bool PathList::reserveOne()
{
    if (count_ < capacity_)
        return true;
    // The caller's counter is an int.
    if (capacity_ >= static_cast<size_t>(INT_MAX)) {
        errno = EOVERFLOW;
        return false;
    }
    // Grows 16, 32, 64 and so on, capped so that count() fits its int.
    size_t wanted = capacity_ == 0 ? 16 : capacity_ * 2;
    if (wanted > static_cast<size_t>(INT_MAX))
        wanted = static_cast<size_t>(INT_MAX);
    // A failed realloc() leaves the old block valid, so items_ must keep it for the destructor.
    void *grown = std::realloc(items_, wanted * sizeof(char *));
    if (grown == nullptr)
        return false;
    items_ = static_cast<char **>(grown);
    capacity_ = wanted;
    return true;
}

bool PathList::appendCopy(const char *path)
{
    if (!reserveOne())
        return false;
    char *copy = strdup(path);
    if (copy == nullptr)
        return false;
    items_[count_++] = copy;
    return true;
}

char **PathList::release()
{
    // Cleared members leave the destructor nothing to free, so the caller's array outlives the
    // list.
    char **items = items_;
    const size_t count = count_;
    items_ = nullptr;
    count_ = 0;
    capacity_ = 0;
    if (count == 0) {
        std::free(items);
        return nullptr;
    }
    // Give back the spare slots; should the block stay where it is, the
    // caller frees it the same way.
    if (void *fitted = std::realloc(items, count * sizeof(char *)))
        items = static_cast<char **>(fitted);
    return items;
}

namespace {

// A walk keeps its way down in containers: memory that runs out there
// fails the listing like any allocation of its own.
ListWalk walkOrFail(ListWalk (*walk)(const char *path, PathList &list), const char *path,
                    PathList &list)
{
    try {
        return walk(path, list);
    } catch (const std::bad_alloc &) {
        return ListWalk::OutOfMemory;
    }
}

} // namespace

char **runListing(ListWalk (*walk)(const char *path, PathList &list), const char *path,
                  int *count)
{
    if (path == nullptr || count == nullptr) {
        errno = EINVAL;
        return nullptr;
    }
    PathList list;
    switch (walkOrFail(walk, path, list)) {
    case ListWalk::Listed:
        *count = list.count();
        // Nothing to list is no failure: errno 0 tells it from one.
        if (list.count() == 0)
            errno = 0;
        return list.release();
    case ListWalk::OutOfMemory:
        *count = 0;
        if (errno != EOVERFLOW)
            errno = ENOMEM;
        return nullptr;
    case ListWalk::Unreadable:
    case ListWalk::Failed:
        break;
    }
    return nullptr;
}

} // namespace fileutil
