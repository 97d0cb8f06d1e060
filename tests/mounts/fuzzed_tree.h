// A tree of every shape that path resolution has to get right, and random
// questions about it: directories of modes 000 to 755 with content,
// regular files, a FIFO and device nodes; relative, absolute and dangling
// links, links to files ("f/", "f/x"), to "/", ".", ".." and
// /proc/self/root; loops, a self-link and chains of 39, 40 and 41 links;
// link texts with "//", "/." and ".."; names of 255 bytes (and questions
// with 256); a tree deeper than PATH_MAX; entries whose full paths are
// 4,093 to 4,096 bytes long; names that begin other names; directories of
// a hundred entries, searchable and listable, listable only, and
// searchable only for others.
#ifndef QUELT_TEST_FUZZED_TREE_H
#define QUELT_TEST_FUZZED_TREE_H

#include <map>
#include <string>
#include <vector>

namespace quelt_test {

class FuzzedTree {
public:
    // Builds the tree in the empty directory top (an absolute, canonical
    // path), as root.
    explicit FuzzedTree(const std::string &top);

    const std::string &top() const { return top_; }
    // A directory of the tree deeper than PATH_MAX, relative to top.
    const std::string &deepDir() const { return deepDir_; }

    // count random paths, absolute and relative to top, then the fixed
    // ones that reach the long and deep entries; the same seed gives the
    // same paths.
    std::vector<std::string> questions(unsigned seed, std::size_t count) const;

private:
    void addEntries();
    void addChains();
    void addLargeDirectories();
    void addLongPaths();
    void addDeepTree();
    void note(const std::string &dir, const std::string &name);

    std::string top_;
    std::string deepDir_;
    std::string lengthDir_;  // absolute, 4,086 bytes long
    std::vector<std::string> fixed_;
    // directory relative to top ("" for top) -> the names in it
    std::map<std::string, std::vector<std::string>> names_;
};

} // namespace quelt_test

#endif
