// Whether an answer names the file its path names, judged by the file
// system and the calling process's mount table: the same device and inode,
// a place outside /sysroot where a mount there shows the file, and the
// path itself where none does.
#ifndef QUELT_TEST_SAME_FILE_CHECK_H
#define QUELT_TEST_SAME_FILE_CHECK_H

#include <sys/stat.h>

#include <string>
#include <vector>

#include "listed_mounts.h"

namespace quelt_test {

// Both name one file (links on the way followed, the last one not).
inline bool sameFile(const std::string &a, const std::string &b)
{
    struct stat sa {}, sb {};
    return lstat(a.c_str(), &sa) == 0 && lstat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev &&
           sa.st_ino == sb.st_ino;
}

// Where a mount outside /sysroot shows the file that a path below /sysroot
// names, "" when none does.
inline std::string shownOutsideSysroot(const std::vector<ListedMount> &mounts,
                                       const std::string &path)
{
    if (!liesBelow(path, "/sysroot"))
        return "";
    const ListedMount *own = listedMount(mounts, mountIdAt(path));
    if (!own || !liesBelow(path, own->target))
        return "";
    const std::string inside =
        joinedPath(own->root, path.substr(own->target == "/" ? 0 : own->target.size()));
    for (const ListedMount &other : mounts) {
        if (!other.visible || other.devno != own->devno || liesBelow(other.target, "/sysroot") ||
            !liesBelow(inside, other.root))
            continue;
        const std::string there =
            joinedPath(other.target, inside.substr(other.root == "/" ? 0 : other.root.size()));
        if (sameFile(there, path))
            return there;
    }
    return "";
}

// What is wrong with answer as the answer to path (an existing file or
// directory), "" when nothing is: it must name the same file; where no
// mount outside /sysroot shows a path below /sysroot, be that path; and
// lie below /sysroot only where no mount outside it shows the file.
inline std::string sameFileViolation(const std::vector<ListedMount> &mounts,
                                     const std::string &path, const std::string &answer)
{
    const std::string line = path + " -> " + answer + ": ";
    if (!sameFile(answer, path))
        return line + "another file, or none\n";
    if (answer != path && liesBelow(path, "/sysroot") && shownOutsideSysroot(mounts, path).empty())
        return line + "changed, though no place outside /sysroot shows it\n";
    if (answer != path && liesBelow(answer, "/sysroot"))
        return line + "another place below /sysroot\n";
    const std::string outside = shownOutsideSysroot(mounts, answer);
    if (!outside.empty())
        return line + "below /sysroot, but " + outside + " shows it\n";
    return "";
}

} // namespace quelt_test

#endif
