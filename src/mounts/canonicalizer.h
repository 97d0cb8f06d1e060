// realpath() and stat() for the many paths of one call, answered from what
// the call has already asked the file system.
//
// resolve() replays the C library's realpath() step by step (one link read
// per prefix, a directory check where "/", "/." or "/.." follows, at most
// 40 links, the same texts and error numbers), but asks each step of a tree
// of the paths seen so far (PathNodes), so that a prefix that a thousand
// paths share is asked once, and each new step is one name looked up below
// an open directory. The working directory is asked once. Where the system
// runs out of descriptors or memory, that one path is asked of realpath()
// or stat() itself: slower, never different.
//
// One object serves one call and is dropped with it: nothing it learned
// survives, and every descriptor it opened is closed with it.
#ifndef QUELT_MOUNTS_CANONICALIZER_H
#define QUELT_MOUNTS_CANONICALIZER_H

#include <sys/types.h>

#include <array>
#include <cstddef>
#include <string>
#include <string_view>

#include "base/call_arena.h"
#include "mounts/path_nodes.h"

namespace quelt {

// Directories that recent absolute paths passed through plainly (names
// and single '/' only, no link, no "." or ".."), with their nodes. A path
// that begins with one of them starts at its node: walking those names
// again would only read the same answers from the same nodes.
class RecentDirectories {
public:
    // The node of a remembered directory that path begins with, followed
    // by what needs no directory check of it; its length in `length`.
    PathNode *find(std::string_view path, std::size_t &length) const;
    void remember(std::string_view directory, PathNode *node);

private:
    struct Entry {
        std::string text;
        PathNode *node = nullptr;
    };
    std::array<Entry, 4> entries_;
    std::size_t next_ = 0;
};

class Canonicalizer {
public:
    // maxOpen: the most descriptors held at once (see PathNodes).
    explicit Canonicalizer(CallArena &arena, std::size_t maxOpen = 64);

    struct Resolved {
        int error;              // 0, or realpath()'s errno
        std::string_view path;  // on success; valid until the next resolve()
    };
    // realpath(path, NULL).
    Resolved resolve(const char *path);
    // canonicalizePath for the reader of a mount table: the canonical form
    // (valid until the next question), or path itself when it does not
    // resolve. Memory exhaustion is raised: a path that could not be
    // resolved for want of memory would pass for resolved.
    std::string_view canonicalForm(const char *path);

    struct Status {
        int error;   // 0, or stat()'s errno
        mode_t type; // st_mode & S_IFMT on success
    };
    // stat(path), as far as the file type.
    Status status(const char *path);
    // Whether stat() finds a block device there.
    bool isBlockDevice(const char *path);

    // System calls made so far (those of the fallbacks included).
    std::size_t systemCalls() const { return nodes_.systemCalls() + ownCalls_; }
    // Questions that had to be asked of realpath() or stat() themselves.
    std::size_t fallbacks() const { return fallbacks_; }

private:
    int replay(const char *name);
    int startAtWorkingDirectory();
    void backUp();
    void rememberPlainPart(const char *name);
    int belowFailedDirectory(std::string_view suffix, std::size_t nameLength) const;
    int fallBack(const char *name);
    Status walkStatus(const char *path);
    Status realStatus(const char *path);

    PathNodes nodes_;
    std::size_t ownCalls_ = 0;
    std::size_t fallbacks_ = 0;
    // realpath()'s buffers: the path so far, with the node it names, and
    // what is left to resolve.
    std::string resolved_;
    PathNode *at_ = nullptr;
    std::string rest_;
    // The working directory, asked once: its text, or the error.
    bool cwdAsked_ = false;
    int cwdError_ = 0;
    std::string cwd_;
    PathNode *cwdNode_ = nullptr;
    // How much of the path being resolved was passed plainly, and its node.
    std::size_t plainEnd_ = 0;
    PathNode *plainNode_ = nullptr;
    RecentDirectories recent_;
};

} // namespace quelt

#endif
