// The tests by which the file utilities refuse a path before they act on it.
#ifndef QUELT_FILEUTIL_PATH_REFUSAL_H
#define QUELT_FILEUTIL_PATH_REFUSAL_H

namespace fileutil {

// True when the text holds the two characters ".." anywhere: a parent
// component, but also a name such as "build..old".
bool containsDotDot(const char *path);

// True for a NULL path, one that contains "..", and a symbolic link.
bool isRefusedPath(const char *path);

} // namespace fileutil

#endif
