// A depth-first walk of a directory tree from descriptors, for the removal
// and the copy. It keeps one directory open at a time (and its parent too
// below a directory it may read but not search, whose ".." it cannot open)
// and its way back on the heap, so neither the stack nor the descriptor
// table limits the depth of a tree; what it keeps per level is the names
// still to be visited.
#ifndef QUELT_FILEUTIL_TREE_WALK_H
#define QUELT_FILEUTIL_TREE_WALK_H

#include "fileutil/object_identity.h"

namespace fileutil {

// What a walk does with the entries it meets.
class TreeVisitor {
public:
    virtual ~TreeVisitor() = default;

    // Handles the entry `name` of the directory open as dirFd (identity
    // dirId). Returns a descriptor of the entry, opened for reading as a
    // directory, for the walk to descend into (the walk owns it then), or
    // -1 to go on with the next entry.
    virtual int visit(int dirFd, const ObjectId &dirId, const char *name) = 0;

    // Called once the entries of the subdirectory `name` that visit()
    // opened are done, with dirFd its parent again. False ends the walk.
    virtual bool leave(int dirFd, const char *name) = 0;
};

// Walks the tree below the directory open as topFd (the walk owns it). The
// names of a directory are read when it is entered. The walk climbs back
// through each directory's ".." and ends early when that is not the
// directory it came from (moved away meanwhile), when leave() says so, or
// when memory runs out. True when it went to the end.
bool walkTree(int topFd, TreeVisitor &visitor) noexcept;

} // namespace fileutil

#endif
