// The file system as one call has seen it: a tree of the absolute paths it
// asked about, each node keyed by its parent node and its name, holding the
// answers the kernel gave for that path. A path shared by many questions is
// asked once, and each question is asked relative to the parent's open
// descriptor, so that the kernel looks up one name instead of walking the
// whole path from "/".
//
// Every answer is the one a question about the node's full path text would
// get: readlink(path), and whether "path/" names a searchable directory.
// A directory below which many names are asked is read once instead: its
// listing answers for the names it lists as directories (see
// DirectoryListing), and only the others are asked one by one.
//
// Nothing outlives the tree: the nodes live in the call's arena and every
// descriptor is closed when the tree goes.
#ifndef QUELT_MOUNTS_PATH_NODES_H
#define QUELT_MOUNTS_PATH_NODES_H

#include <sys/types.h>

#include <cstddef>
#include <memory_resource>
#include <string>
#include <string_view>
#include <vector>

#include "base/call_arena.h"
#include "mounts/directory_listing.h"

namespace quelt {

// Raised where the kernel had no descriptor or memory to answer (EMFILE,
// ENFILE, ENOMEM): that question has no exact answer here, and the caller
// asks the system the ordinary way instead.
struct ResourcesExhausted {};

struct PathNode {
    PathNode *parent = nullptr;  // nullptr for "/"
    std::string_view name;       // NUL-terminated, in the arena
    std::size_t length = 1;      // of the node's absolute path text

    // readlink(): not asked yet, a link's text (error 0), or the error
    // (EINVAL: the path exists and is no link).
    bool linkAsked = false;
    int linkError = 0;
    std::string_view target;

    // The node opened as a directory: not tried yet (-1), opened (0; fd is
    // open, or was closed to make room and is opened again on demand), or
    // the error of the attempt.
    int directoryError = -1;
    int fd = -1;

    mode_t type = 0;  // stat()'s file type, 0 while not asked

    // Names looked up below this node one by one, and its listing once
    // enough names were asked to pay for reading it.
    std::size_t probes = 0;
    DirectoryListing *listing = nullptr;

    // Open descriptors, most recently used first.
    PathNode *newer = nullptr;
    PathNode *older = nullptr;
};

// The length of the absolute path text of a name below parent: "/" + name
// below the root, parent + "/" + name elsewhere.
inline std::size_t lengthBelow(const PathNode *parent, std::size_t nameLength)
{
    return parent->length + (parent->parent == nullptr ? 0 : 1) + nameLength;
}

class PathNodes {
public:
    // At most maxOpen descriptors are held at once (at least 2); the least
    // recently used is closed to make room, so that a call never takes more
    // than a few of the process's descriptors.
    explicit PathNodes(CallArena &arena, std::size_t maxOpen = 64);
    ~PathNodes();
    PathNodes(const PathNodes &) = delete;
    PathNodes &operator=(const PathNodes &) = delete;

    PathNode *root() { return &root_; }
    // The node of parent's path followed by name (no '/' in it, not "." or
    // ".."), made when first asked for.
    PathNode *child(PathNode *parent, std::string_view name);

    // readlink() of the node's path; fills linkError and target.
    void askLink(PathNode *node);
    // 0 when "path/" names a directory as faccessat(F_OK) sees it,
    // otherwise the error number.
    int checkDirectory(PathNode *node);
    // stat()'s file type for a node that exists and is no link, or the
    // error number as a negative value.
    int askType(PathNode *node, mode_t &type);

    // System calls made so far.
    std::size_t systemCalls() const { return systemCalls_; }

private:
    // The slot of (parent, name) in slots_: the node's, or the empty one
    // where it would go.
    std::size_t slotOf(const PathNode *parent, std::string_view name, std::size_t hash) const;
    void grow();

    // The node's descriptor, opening it (and closed ancestors) on the way;
    // the error number as a negative value when it is no directory.
    int descriptor(PathNode *node);
    bool answeredByListing(PathNode *parent, int dir, PathNode *node);
    void listedDirectory(PathNode *parent, std::string_view name);
    int openOne(PathNode *node);
    void touch(PathNode *node);
    void unlink(PathNode *node);
    void makeRoom();

    CallArena &arena_;
    std::size_t maxOpen_;
    std::size_t open_ = 0;
    std::size_t systemCalls_ = 0;
    PathNode root_;
    PathNode *newest_ = nullptr;
    PathNode *oldest_ = nullptr;
    // Every node but the root, by (parent, name): open addressing in a
    // power-of-two table, at most half full, each slot with the node's
    // hash so that a probe reads the node only when the hash matches.
    struct Slot {
        std::size_t hash = 0;
        PathNode *node = nullptr;
    };
    std::pmr::vector<Slot> slots_;
    std::size_t nodes_ = 0;
    std::vector<PathNode *> chain_;
    std::string linkText_;
    std::vector<char> listingBuffer_;
};

} // namespace quelt

#endif
