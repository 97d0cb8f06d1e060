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
    // libmount. The paths lie below a directory that does not exist, so
    // that none of them resolves.
    SortedMap mountsOf(const std::vector<std::string> &lines)
    {
        std::string content;
        int id = 100;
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
};

// "root mount-point options - type source super-options", octal escapes as
// the kernel writes them.
TEST_F(HostileMountInfoTest, DecodesEscapedBytesInEveryField)
{
    const SortedMap mounts = mountsOf({
        "/ " + none + "/my\\040disk rw - ext4 " + none + "/src\\040dir rw",
        "/ " + none + "/trailing\\040\\011 rw - ext4 " + none + "/t rw",
        "/a\\012b " + none + "/line\\012feed rw - ext4 " + none + "/n rw",
        "/b\\134c " + none + "/back\\134slash rw - ext4 " + none + "/b rw",
        "/\\377\\376 " + none + "/bytes\\303\\050 rw - ext4 " + none + "/u rw",
    });
    EXPECT_EQ(mounts, (SortedMap{
                          {none + "/my disk", none + "/src dir"},
                          // Blanks at the end belong to the name.
                          {none + "/trailing \t", none + "/t"},
                          {none + "/line\nfeed", none + "/n/a\nb"},
                          {none + "/back\\slash", none + "/b/b\\c"},
                          {none + "/bytes\xc3\x28", none + "/u/\xff\xfe"},
                      }));
}

TEST_F(HostileMountInfoTest, KeepsRootsAndMountPointsLongerThanAnyPath)
{
    const std::string root = "/" + std::string(20000, 'r');
    const std::string target = none + "/" + std::string(9000, 't');
    const SortedMap mounts = mountsOf({
        root + " " + none + "/long-root rw - ext4 " + none + "/l rw",
        "/ " + target + " rw - ext4 " + none + "/t rw",
        "/ " + none + "/after rw - ext4 " + none + "/a rw",
    });
    EXPECT_EQ(mounts, (SortedMap{
                          {none + "/long-root", none + "/l" + root},
                          {target, none + "/t"},
                          {none + "/after", none + "/a"},
                      }));
}

} // namespace
