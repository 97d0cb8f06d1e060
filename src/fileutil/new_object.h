// Files and directories that a copy makes, and the attributes they end
// with. Each is made for the caller alone (0600, 0700) and reachable by no
// name until it is complete, so that neither a default ACL nor the group
// of a setgid directory it is made in lets another principal open it
// meanwhile; then it gets the source's group (or no group bits), a
// minimal ACL and, last, its mode.
#ifndef QUELT_FILEUTIL_NEW_OBJECT_H
#define QUELT_FILEUTIL_NEW_OBJECT_H

#include <string>
#include <sys/types.h>

#include "base/c_resources.h"

namespace fileutil {

// Gives the object open as fd the group gid, or where that cannot be
// done no group bits; removes the ACLs it got from its directory's
// default ACL (for a directory, its own default ACL too); sets mode last.
// False with errno set when a step fails.
bool settleAttributes(int fd, gid_t gid, mode_t mode, bool directory);

// A new regular file in one directory: unnamed (O_TMPFILE) until it is
// placed, so that a copy killed half way leaves nothing behind; a named
// temporary made with O_EXCL only where the file system has no unnamed
// files. A named temporary that was not placed is removed again.
class NewFile {
public:
    NewFile() = default;
    ~NewFile();
    NewFile(const NewFile &) = delete;
    NewFile &operator=(const NewFile &) = delete;

    // Makes the file in the directory open as dirFd, for writing.
    bool create(int dirFd);
    int fd() const { return fd_.get(); }
    // Settles its attributes (settleAttributes), again should placing it
    // need another file.
    bool settle(gid_t gid, mode_t mode);
    // Gives it the name `name`, which must be free (EEXIST otherwise).
    bool placeAsNew(const char *name);
    // Puts it in the place of `name`, replacing what is there.
    bool placeOver(const char *name);

private:
    bool linkUnnamed(const char *name);
    bool becomeNamed();

    quelt::Fd fd_;
    int dirFd_ = -1;
    std::string temporary_; // the name of a named temporary, while it has one
    gid_t gid_ = 0;
    mode_t mode_ = 0600;
};

} // namespace fileutil

#endif
