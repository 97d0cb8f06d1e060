// Walking the entries of an open directory stream.
#ifndef QUELT_FILEUTIL_DIR_ENTRIES_H
#define QUELT_FILEUTIL_DIR_ENTRIES_H

#include <cstring>
#include <dirent.h>

namespace fileutil {

// True for the entries "." and "..", which every walk skips. Other names
// that begin with a dot are ordinary entries.
inline bool isSelfOrParent(const char *name)
{
    return std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0;
}

// The next entry of the stream but "." and "..", in the order the stream
// delivers them; NULL at its end. A read error ends it like the end.
inline const struct dirent *nextEntry(DIR *dir)
{
    while (const struct dirent *entry = readdir(dir)) {
        if (!isSelfOrParent(entry->d_name))
            return entry;
    }
    return nullptr;
}

// Calls visit(entry) for every entry that nextEntry() gives, until visit
// returns false. Returns false when visit stopped the walk.
template <typename Visit>
bool forEachEntry(DIR *dir, Visit &&visit)
{
    while (const struct dirent *entry = nextEntry(dir)) {
        if (!visit(*entry))
            return false;
    }
    return true;
}

// True when the stream reports the entry as a directory. Entries of unknown
// type count as non-directories, and links are never directories here.
inline bool isDirectoryEntry(const struct dirent &entry)
{
    return entry.d_type == DT_DIR;
}

} // namespace fileutil

#endif
