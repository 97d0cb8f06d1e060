// Why the library's entry points would refuse a path: a code for scripts
// and the reason in words.
#ifndef QUELT_TOOLS_PATH_CHECKS_H
#define QUELT_TOOLS_PATH_CHECKS_H

#include <string>

namespace quelt_tool {

struct Refusal {
    const char *code;  // "empty", "nul-byte", "dot-component", "too-long", ...
    const char *text;  // the reason in words
};

// Why pathNormalize and batchPathNormalize refuse the path, or nullptr when
// they take it.
const Refusal *refusalReason(const std::string &path);

// The refusal of the library itself, for a path it takes: of the batch
// the path was in, after waiting for the call budget.
extern const Refusal kBatchRefused;
// A path the library takes, refused because the mount table could not be
// read: an answer without the mounts would pass for right.
extern const Refusal kMountTableUnread;

} // namespace quelt_tool

#endif
