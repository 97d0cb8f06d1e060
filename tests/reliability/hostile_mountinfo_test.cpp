// Mount tables with escaped blanks, line feeds and backslashes in their
// fields, and roots and mount points far beyond PATH_MAX, written as
// mountinfo files and parsed by libmount itself.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "mount_sandbox.h"
#include "base/libmount_objects.h"
#include "mounts/mounts_from_table.h"

namespace {

using SortedMap = std::map<std::string, std::string>;

class HostileMountInfoTest : public testing::Test {
protected:
    // mountsFromTable of the lines, written to a file and parsed by
    // libmount, after a first line that mounts the whole disk 98:0, of
    // which every line mounts a directory, at disk. The paths lie below a
    // directory that does not exist.
    SortedMap mountsOf(const std::vector<std::string> &lines)
    {
        std::string content = "100 1 98:0 / " + disk + " rw - ext4 /dev/sdg rw\n";
        int id = 101;
        for (const std::string &line : lines)
            content += std::to_string(id++) + " 1 98:0 " + line + "\n";
        const std::string path = dir.path("mountinfo");
        quelt_test::TempDir::writeFile(path, content);
        quelt::MountTableHolder table(mnt_new_table());
        if (!table || mnt_table_parse_file(table.get(), path.c_str()) != 0) {
            ADD_FAILURE() << "libmount did not parse " << path;
            return {};
        }
        const PathMap mounts = quelt::mountsFromTable(table.get());
        return SortedMap(mounts.begin(), mounts.end());
    }

    quelt_test::TempDir dir;  // a temporary directory; nothing is mounted
    const std::string none = dir.path("none");
    const std::string disk = none + "/disk";
};

// "root mount-point options - type source super-options", octal escapes as
// the kernel writes them.
TEST_F(HostileMountInfoTest, DecodesEscapedBytesInEveryField)
{
    const SortedMap mounts = mountsOf({
        "/src\\040dir " + none + "/my\\040disk rw - ext4 /dev/my\\040sdg rw",
        "/t " + none + "/trailing\\040\\011 rw - ext4 /dev/sdg rw",
        "/a\\012b " + none + "/line\\012feed rw - ext4 /dev/sdg rw",
        "/b\\134c " + none + "/back\\134slash rw - ext4 /dev/sdg rw",
        "/\\377\\376 " + none + "/bytes\\303\\050 rw - ext4 /dev/sdg rw",
    });
    EXPECT_EQ(mounts, (SortedMap{
                          {none + "/my disk", disk + "/src dir"},
                          // Blanks at the end belong to the name.
                          {none + "/trailing \t", disk + "/t"},
                          {none + "/line\nfeed", disk + "/a\nb"},
                          {none + "/back\\slash", disk + "/b\\c"},
                          {none + "/bytes\xc3\x28", disk + "/\xff\xfe"},
                      }));
}

// A long root holds another: the inner one is given the place where it lies
// on the whole disk (the long one's mount shows only a part of the disk,
// a name the system shows already).
TEST_F(HostileMountInfoTest, KeepsRootsAndMountPointsLongerThanAnyPath)
{
    const std::string root = "/" + std::string(20000, 'r');
    const std::string target = none + "/" + std::string(9000, 't');
    const SortedMap mounts = mountsOf({
        root + " " + none + "/long-root rw - ext4 /dev/sdg rw",
        "/q " + target + " rw - ext4 /dev/sdg rw",
        root + "/in " + none + "/inner rw - ext4 /dev/sdg rw",
        "/a " + none + "/after rw - ext4 /dev/sdg rw",
    });
    EXPECT_EQ(mounts, (SortedMap{
                          {none + "/long-root", disk + root},
                          {target, disk + "/q"},
                          {none + "/inner", disk + root + "/in"},
                          {none + "/after", disk + "/a"},
                      }));
}

} // namespace
