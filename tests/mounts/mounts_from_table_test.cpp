// Mount tables written as mountinfo files and parsed by libmount itself, for
// layouts that real mounts can't make cheaply.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <cerrno>
#include <cstring>
#include <map>
#include <vector>

#include "mount_sandbox.h"
#include "working_directory.h"
#include "base/libmount_objects.h"
#include "mounts/mounts_from_table.h"

namespace {

using quelt_test::TempDir;
using SortedMap = std::map<std::string, std::string>;

// Entry i of a table has the id 20 + i and, unless given, the parent 1,
// which no entry has.
struct Entry {
    std::string root, target, type, source;
    int parent = 1;
};

struct TableCase {
    const char *name;
    std::vector<Entry> entries;  // in file order
    SortedMap expected;          // "{top}" and "{dev}" stand for sandbox paths
};

void PrintTo(const TableCase &c, std::ostream *os)
{
    *os << c.name;
}

const char *const kDevices[] = {"vda2", "vda3", "vdb1", "sda1", "sda10"};

class MountsFromTableTest : public testing::TestWithParam<TableCase> {
protected:
    void SetUp() override
    {
        for (const char *dir : {"dev", "disk", "inner", "a", "b", "m/in"})
            TempDir::makeDirs(sandbox.path(dir));
        unsigned minor = 0;
        for (const char *device : kDevices) {
            const std::string node = sandbox.path("dev/") + device;
            if (mknod(node.c_str(), S_IFBLK | 0600, makedev(7, 240 + minor++)) != 0)
                GTEST_SKIP() << "cannot make block device nodes: " << std::strerror(errno);
        }
    }

    std::string expand(std::string text) const
    {
        for (const auto &[word, value] : {std::pair<std::string, std::string>{"{top}", sandbox.top()},
                                          {"{dev}", sandbox.path("dev")}}) {
            for (size_t at = text.find(word); at != std::string::npos; at = text.find(word, at))
                text.replace(at, word.size(), value);
        }
        return text;
    }

    PathMap readTable(const std::vector<Entry> &entries)
    {
        std::string content;
        int id = 20;
        for (const Entry &e : entries) {
            content += std::to_string(id) + " " + std::to_string(e.parent) + " 7:" +
                       std::to_string(id) + " " + expand(e.root) +
                       " " + expand(e.target) + " rw,relatime shared:1 - " + e.type + " " +
                       expand(e.source) + " rw\n";
            ++id;
        }
        const std::string file = sandbox.path("mountinfo");
        TempDir::writeFile(file, content);
        quelt::MountTableHolder table(mnt_new_table());
        if (!table || mnt_table_parse_file(table.get(), file.c_str()) != 0)
            throw std::runtime_error("libmount cannot parse " + file);
        return quelt::mountsFromTable(table.get());
    }

    SortedMap expanded(const SortedMap &map) const
    {
        SortedMap out;
        for (const auto &[key, value] : map)
            out[expand(key)] = expand(value);
        return out;
    }

    TempDir sandbox;
};

// Read from the sandbox's top, which holds directories named inner, a, b
// and dev/vda3: relative sources that name them must not count.
TEST_P(MountsFromTableTest, MapsEachMountPointToTheResolvedPlaceOfItsContent)
{
    const quelt_test::WorkingDirectory atTop(sandbox.top());
    const PathMap result = readTable(GetParam().entries);
    EXPECT_EQ(SortedMap(result.begin(), result.end()), expanded(GetParam().expected));
}

const TableCase kTableCases[] = {
    {"ImageBasedSystem",
     {{"/", "/sysroot", "ext4", "{dev}/vda3"},
      {"/deploy/a", "/", "ext4", "{dev}/vda3"},
      {"/deploy/var", "/var", "ext4", "{dev}/vda3"},
      {"/", "/boot", "ext4", "{dev}/vda2"},
      {"/", "/tmp", "tmpfs", "tmpfs"}},
     {{"/", "/sysroot/deploy/a"}, {"/var", "/sysroot/deploy/var"}}},
    {"DeviceMountedTwiceMapsTheFirstOntoTheLast",
     {{"/", "{top}/data", "ext4", "{dev}/vdb1"},
      {"/", "{top}/srv/data", "ext4", "{dev}/vdb1"}},
     {{"{top}/data", "{top}/srv/data"}}},
    {"SameMountPointTwiceTheLaterCounts",
     {{"/", "{top}/disk", "ext4", "{dev}/vda3"},
      {"/a", "{top}/m", "ext4", "{dev}/vda3"},
      {"/b", "{top}/m", "ext4", "{dev}/vda3"}},
     {{"{top}/m", "{top}/disk/b"}}},
    {"WholeDeviceOverABindHidesTheBind",
     {{"/a", "{top}/m", "ext4", "{dev}/vda3"},
      {"/", "{top}/disk", "ext4", "{dev}/vda3"},
      {"/", "{top}/m", "ext4", "{dev}/vdb1"}},
     {}},
    {"PartitionsOneAndTenOfOneDisk",
     {{"/", "{top}/one", "ext4", "{dev}/sda1"},
      {"/", "{top}/ten", "ext4", "{dev}/sda10"},
      {"/x", "{top}/tenx", "ext4", "{dev}/sda10"},
      {"/y", "{top}/oney", "ext4", "{dev}/sda1"}},
     {{"{top}/tenx", "{top}/ten/x"}, {"{top}/oney", "{top}/one/y"}}},
    {"PartitionOneNeverRewritesPartitionTen",
     {{"/", "{top}/one", "ext4", "{dev}/sda1"},
      {"/x", "{top}/tenx", "ext4", "{dev}/sda10"}},
     {{"{top}/tenx", "{dev}/sda10/x"}}},
    {"DeviceMountedAtRootJoinsWithOneSlash",
     {{"/", "/", "ext4", "{dev}/vda3"},
      {"/srv/x", "{top}/x", "ext4", "{dev}/vda3"}},
     {{"{top}/x", "/srv/x"}}},
    {"SourceThatIsAMountPointResolvesThroughIt",
     {{"/", "{top}/disk", "ext4", "{dev}/vda3"},
      {"/sub", "{top}/inner", "ext4", "{dev}/vda3"},
      {"/", "{top}/view", "none", "{top}/inner"}},
     {{"{top}/inner", "{top}/disk/sub"}, {"{top}/view", "{top}/disk/sub"}}},
    {"CycleOfMountsEnds",
     {{"/", "{top}/a", "none", "{top}/b"},
      {"/", "{top}/b", "none", "{top}/a"}},
     {{"{top}/a", "{top}/b"}, {"{top}/b", "{top}/a"}}},
    {"RelativeSourcesNameNoDirectory",
     {{"/", "{top}/disk", "ext4", "{dev}/vda3"},
      {"/", "{top}/view", "none", "inner"},
      {"/x", "{top}/x", "ext4", "dev/vda3"},
      {"/", "{top}/t", "tmpfs", "a"}},
     {}},
    // A bind under a mount that a later mount on the same parent covers.
    {"BindCoveredAtAParentPoint",
     {{"/", "/", "ext4", "{dev}/vda2"},
      {"/", "{top}/disk", "ext4", "{dev}/vda3", 20},
      {"/a", "{top}/m/in", "ext4", "{dev}/vda3", 20},
      {"/", "{top}/m", "tmpfs", "tmpfs", 20}},
     {}},
    // A tmpfs over the disk's mount point: no path shows the disk there.
    {"DeviceCoveredAtItsPoint",
     {{"/", "/", "ext4", "{dev}/vda2"},
      {"/", "{top}/disk", "ext4", "{dev}/vda3", 20},
      {"/x", "{top}/b", "ext4", "{dev}/vda3", 20},
      {"/", "{top}/disk", "tmpfs", "tmpfs", 21}},
     {{"{top}/b", "{dev}/vda3/x"}}},
    // Propagation puts a new copy under a mount already there: the one
    // listed first sits on the one listed after it and is what is seen.
    {"MountTuckedUnderAnEarlierOne",
     {{"/", "/", "ext4", "{dev}/vda2"},
      {"/a", "{top}/m", "ext4", "{dev}/vda3", 22},
      {"/b", "{top}/m", "ext4", "{dev}/vda3", 20},
      {"/", "{top}/disk", "ext4", "{dev}/vda3", 20}},
     {{"{top}/m", "{top}/disk/a"}}},
    {"MountOnAHiddenMountIsHidden",
     {{"/", "/", "ext4", "{dev}/vda2"},
      {"/", "{top}/disk", "ext4", "{dev}/vda3", 20},
      {"/a", "{top}/m", "ext4", "{dev}/vda3", 20},
      {"/b", "{top}/m/in", "ext4", "{dev}/vda3", 22},
      {"/", "{top}/m", "tmpfs", "tmpfs", 22}},
     {}},
    // The bind's source directory was removed: mountinfo marks its root.
    {"DeletedSourceDirectory",
     {{"/", "/", "ext4", "{dev}/vda2"},
      {"/", "{top}/disk", "ext4", "{dev}/vda3", 20},
      {"/a//deleted", "{top}/m", "ext4", "{dev}/vda3", 20}},
     {}},
    // The table writes names whole: a blank at the end of a mount point or
    // of a bound directory is part of its name (beside x and p, which may
    // exist as other directories).
    {"NamesEndingInABlankKeepIt",
     {{"/", "{top}/disk", "ext4", "{dev}/vda3"},
      {"/x\\040", "{top}/y", "ext4", "{dev}/vda3"},
      {"/p", "{top}/q\\040", "ext4", "{dev}/vda3"},
      {"/t\\011", "{top}/u\\011", "ext4", "{dev}/vda3"}},
     {{"{top}/y", "{top}/disk/x "}, {"{top}/q ", "{top}/disk/p"}, {"{top}/u\t", "{top}/disk/t\t"}}},
    {"NoBindMountsGiveNothing",
     {{"/", "/", "ext4", "{dev}/vda3"},
      {"/", "{top}/boot", "ext4", "{dev}/vda2"},
      {"/", "/proc", "proc", "proc"},
      {"/", "/sys", "sysfs", "sysfs"},
      {"/", "/tmp", "tmpfs", "tmpfs"},
      {"/", "{top}/merged", "overlay", "overlay"}},
     {}},
};

INSTANTIATE_TEST_SUITE_P(Tables, MountsFromTableTest, testing::ValuesIn(kTableCases),
                         [](const testing::TestParamInfo<TableCase> &info) {
                             return std::string(info.param.name);
                         });

} // namespace
