// Mount tables written as mountinfo files and parsed by libmount itself, for
// layouts that real mounts can't make cheaply.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <map>
#include <optional>
#include <vector>

#include "case_name.h"
#include "mount_sandbox.h"
#include "working_directory.h"
#include "base/libmount_objects.h"
#include "mounts/mapping_merge.h"
#include "mounts/mount_mappings.h"
#include "mounts/mounts_from_table.h"

namespace {

using quelt_test::TempDir;
using SortedMap = std::map<std::string, std::string>;

// The device numbers of the file systems in the tables: every mount of one
// disk lists its number, whatever its source says.
const char *const vda2 = "252:2";
const char *const vda3 = "252:3";
const char *const vdb1 = "252:17";
const char *const vda = "253:0";
const char *const sda1 = "8:1";
const char *const sda10 = "8:10";
const char *const tmpfs = "0:40";
const char *const proc = "0:22";
const char *const sysfs = "0:21";
const char *const overlay = "0:60";

// Entry i of a table has the id 20 + i and, unless given, the parent 1,
// which no entry has.
struct Entry {
    std::string device, root, target, type, source;
    int parent = 1;
};

struct TableCase {
    const char *name;
    std::vector<Entry> entries;  // in file order
    // "{top}" and "{dev}" stand for sandbox paths
    SortedMap expected;
    // The merged table with no overlay half, where it tells more: from ->
    // to, or "<to> kept" for an own point kept below a from-prefix.
    std::optional<SortedMap> merged = std::nullopt;
};

void PrintTo(const TableCase &c, std::ostream *os)
{
    *os << c.name;
}

class MountsFromTableTest : public testing::TestWithParam<TableCase> {
protected:
    // A device node whose number is not the one the tables give its disk,
    // where nodes can be made: nothing may ask it.
    void SetUp() override
    {
        for (const char *dir : {"dev", "disk", "inner", "a", "b", "m/in"})
            TempDir::makeDirs(sandbox.path(dir));
        (void)mknod(sandbox.path("dev/vda3").c_str(), S_IFBLK | 0600, makedev(7, 240));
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

    quelt::MountTableHolder readTable(const std::vector<Entry> &entries)
    {
        std::string content;
        int id = 20;
        for (const Entry &e : entries) {
            content += std::to_string(id) + " " + std::to_string(e.parent) + " " + e.device + " " +
                       expand(e.root) + " " + expand(e.target) + " rw,relatime shared:1 - " +
                       e.type + " " + expand(e.source) + " rw\n";
            ++id;
        }
        const std::string file = sandbox.path("mountinfo");
        TempDir::writeFile(file, content);
        quelt::MountTableHolder table(mnt_new_table());
        if (!table || mnt_table_parse_file(table.get(), file.c_str()) != 0)
            throw std::runtime_error("libmount cannot parse " + file);
        return table;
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
TEST_P(MountsFromTableTest, MapsEachMountPointToThePlaceOfItsContent)
{
    const quelt_test::WorkingDirectory atTop(sandbox.top());
    const quelt::MountTableHolder table = readTable(GetParam().entries);
    const PathMap result = quelt::mountsFromTable(table.get());
    EXPECT_EQ(SortedMap(result.begin(), result.end()), expanded(GetParam().expected));
    if (!GetParam().merged)
        return;
    quelt::CallArena arena;
    const quelt::TargetMap merged = quelt::mergedTable(
        quelt::mountMappingsOf(table.get(), arena), quelt::TargetMap(arena.resource()), arena);
    SortedMap entries;
    for (const auto &[from, target] : merged)
        entries[std::string(from)] = std::string(target.to) + (target.origin.kept ? " kept" : "");
    EXPECT_EQ(entries, expanded(*GetParam().merged));
}

const TableCase kTableCases[] = {
    {"ImageBasedSystem",
     {{vda3, "/", "/sysroot", "ext4", "{dev}/vda3"},
      {vda3, "/deploy/a", "/", "ext4", "{dev}/vda3"},
      {vda3, "/deploy/var", "/var", "ext4", "{dev}/vda3"},
      {vda2, "/", "/boot", "ext4", "{dev}/vda2"},
      {tmpfs, "/", "/tmp", "tmpfs", "tmpfs"}},
     {{"/", "/sysroot/deploy/a"}, {"/var", "/sysroot/deploy/var"}}},
    // The system disk's mount at /sysroot shows a directory of it, and the
    // deployment's / and /var lie below that directory.
    {"SystemDiskShowsASubdirectoryAtSysroot",
     {{vda3, "/root", "/sysroot", "ext4", "{dev}/vda3"},
      {vda3, "/root/deploy/a", "/", "ext4", "{dev}/vda3"},
      {vda3, "/root/deploy/var", "/var", "ext4", "{dev}/vda3"}},
     {{"/", "/sysroot/deploy/a"}, {"/var", "/sysroot/deploy/var"}},
     SortedMap{{"/sysroot/deploy/a", "/"}, {"/sysroot/deploy/var", "/var"}}},
    // Booted, /sysroot is mounted below the deployment, and /var shows again
    // at its propagated copy below the deployment in /sysroot: the mount
    // below "/" is shorter and shows it, every copy maps to it.
    {"BootedSystemWithAPropagatedCopy",
     {{vda3, "/root/deploy/a", "/", "ext4", "{dev}/vda3"},
      {vda3, "/root", "/sysroot", "ext4", "{dev}/vda3"},
      {vda3, "/root/deploy/var", "/sysroot/deploy/a/var", "ext4", "{dev}/vda3"},
      {vda3, "/root/deploy/var", "/var", "ext4", "{dev}/vda3"}},
     {{"/", "/sysroot/deploy/a"}, {"/var", "/sysroot/deploy/var"}},
     SortedMap{{"/sysroot/deploy/a", "/"},
               {"/sysroot/deploy/var", "/var"},
               {"/sysroot/deploy/a/var", "/var"}}},
    // The shorter mount point shows the disk, whichever is listed first.
    {"DeviceMountedTwiceShowsAtTheShorterPoint",
     {{vdb1, "/", "{top}/data", "ext4", "{dev}/vdb1"},
      {vdb1, "/", "{top}/srv/data", "ext4", "{dev}/vdb1"}},
     {{"{top}/data", "{top}/srv/data"}}},
    {"DeviceMountedTwiceShowsAtTheShorterPointListedLast",
     {{vdb1, "/", "{top}/srv/data", "ext4", "{dev}/vdb1"},
      {vdb1, "/", "{top}/data", "ext4", "{dev}/vdb1"}},
     {{"{top}/data", "{top}/srv/data"}}},
    // A directory of a disk mounted twice lies below both: both places map
    // to its one mount point, which is given the preferred of them.
    {"DiskMountedTwiceShowsABindBelowBoth",
     {{vdb1, "/", "{top}/data", "ext4", "{dev}/vdb1"},
      {vdb1, "/", "{top}/srv/data", "ext4", "{dev}/vdb1"},
      {vdb1, "/x", "{top}/x", "ext4", "{dev}/vdb1"}},
     {{"{top}/data", "{top}/srv/data"}, {"{top}/x", "{top}/data/x"}},
     SortedMap{{"{top}/srv/data", "{top}/data"},
               {"{top}/data/x", "{top}/x"},
               {"{top}/srv/data/x", "{top}/x"}}},
    // Of several mount points of one content the shortest shows it, of
    // equally short ones the first listed (/mnt/c, not /mnt/a: a tie is no
    // longer broken byte for byte); the mount point is given the preferred
    // of its places.
    {"ContentOfSeveralMountPointsShowsAtTheShortest",
     {{vdb1, "/s", "/mnt/d/deep", "ext4", "{dev}/vdb1"},
      {vdb1, "/s", "/mnt/c", "ext4", "{dev}/vdb1"},
      {vdb1, "/s", "/mnt/a", "ext4", "{dev}/vdb1"},
      {vdb1, "/s", "/mnt/b", "ext4", "{dev}/vdb1"},
      {vdb1, "/s", "/zzz/q", "ext4", "{dev}/vdb1"}},
     {{"/mnt/c", "/mnt/a"}},
     SortedMap{{"/mnt/a", "/mnt/c"}, {"/mnt/b", "/mnt/c"}, {"/mnt/d/deep", "/mnt/c"},
               {"/zzz/q", "/mnt/c"}}},
    {"EquallyLongPointsTheFirstListedShows",
     {{vdb1, "/", "{top}/a", "ext4", "{dev}/vdb1"}, {vdb1, "/", "{top}/b", "ext4", "{dev}/vdb1"}},
     {{"{top}/a", "{top}/b"}}},
    {"EquallyLongPointsTheFirstListedShowsInEitherOrder",
     {{vdb1, "/", "{top}/b", "ext4", "{dev}/vdb1"}, {vdb1, "/", "{top}/a", "ext4", "{dev}/vdb1"}},
     {{"{top}/b", "{top}/a"}}},
    {"SameMountPointTwiceTheLaterCounts",
     {{vda3, "/", "{top}/disk", "ext4", "{dev}/vda3"},
      {vda3, "/a", "{top}/m", "ext4", "{dev}/vda3"},
      {vda3, "/b", "{top}/m", "ext4", "{dev}/vda3"}},
     {{"{top}/m", "{top}/disk/b"}}},
    {"WholeDeviceOverABindHidesTheBind",
     {{vda3, "/a", "{top}/m", "ext4", "{dev}/vda3"},
      {vda3, "/", "{top}/disk", "ext4", "{dev}/vda3"},
      {vdb1, "/", "{top}/m", "ext4", "{dev}/vdb1"}},
     {}},
    {"PartitionsOneAndTenOfOneDisk",
     {{sda1, "/", "{top}/one", "ext4", "{dev}/sda1"},
      {sda10, "/", "{top}/ten", "ext4", "{dev}/sda10"},
      {sda10, "/x", "{top}/tenx", "ext4", "{dev}/sda10"},
      {sda1, "/y", "{top}/oney", "ext4", "{dev}/sda1"}},
     {{"{top}/tenx", "{top}/ten/x"}, {"{top}/oney", "{top}/one/y"}}},
    // No visible mount of sda10 shows the root that holds /x, so no place
    // of it is known: the bind gives nothing (its source and root joined,
    // {dev}/sda10/x, named no place one can reach).
    {"PartitionOneNeverRewritesPartitionTen",
     {{sda1, "/", "{top}/one", "ext4", "{dev}/sda1"},
      {sda10, "/x", "{top}/tenx", "ext4", "{dev}/sda10"}},
     {}},
    // A container's /usr is a directory of a disk of which nothing else is
    // mounted: nothing to map.
    {"ContainerUsrOfAnUnmountedDisk",
     {{overlay, "/", "/", "overlay", "overlay"},
      {vda, "/usr", "/usr", "ext4", "/dev/vda"},
      {proc, "/", "/proc", "proc", "proc"},
      {tmpfs, "/", "/dev", "tmpfs", "tmpfs"}},
     {}},
    {"DeviceMountedAtRootJoinsWithOneSlash",
     {{vda3, "/", "/", "ext4", "{dev}/vda3"},
      {vda3, "/srv/x", "{top}/x", "ext4", "{dev}/vda3"}},
     {{"{top}/x", "/srv/x"}}},
    // A bind of the mount point inner shows inner's content, vda3:/sub,
    // as the table lists it; its source text is not followed. Of the three
    // mount points that show vda3:/sub, the shortest, view, is taken to show
    // it: inner and disk/sub map to it, and it is given inner, the shorter.
    {"BindOfAMountPointIsKnownByItsDeviceAndRoot",
     {{vda3, "/", "{top}/disk", "ext4", "{dev}/vda3"},
      {vda3, "/sub", "{top}/inner", "ext4", "{dev}/vda3"},
      {vda3, "/sub", "{top}/view", "none", "{top}/inner"}},
     {{"{top}/view", "{top}/inner"}},
     SortedMap{{"{top}/disk/sub", "{top}/view"}, {"{top}/inner", "{top}/view"}}},
    // Sources are not followed: two mounts that name each other as their
    // sources are two file systems and share nothing.
    {"CycleOfMountsEnds",
     {{"0:51", "/", "{top}/a", "none", "{top}/b"},
      {"0:52", "/", "{top}/b", "none", "{top}/a"}},
     {}},
    // Only the device number says which disk a mount shows: a relative
    // source names nothing, and dev/vda3 is the disk of {top}/disk because
    // the table says 252:3 for both, not because of its text.
    {"SourceTextDecidesNothing",
     {{vda3, "/", "{top}/disk", "ext4", "{dev}/vda3"},
      {"0:53", "/", "{top}/view", "none", "inner"},
      {vda3, "/x", "{top}/x", "ext4", "dev/vda3"},
      {tmpfs, "/", "{top}/t", "tmpfs", "a"}},
     {{"{top}/x", "{top}/disk/x"}}},
    // The same source text for two file systems: the numbers differ, so
    // nothing is shared; a node of another number at that path is not
    // asked.
    {"DeviceNodeOfTheSourceIsNotAsked",
     {{vda3, "/", "{top}/disk", "ext4", "{dev}/vda3"},
      {vdb1, "/x", "{top}/x", "ext4", "{dev}/vda3"}},
     {}},
    // Sources that name no device node, or a node that is gone: the
    // numbers still say one disk.
    {"SourcesNamingNoNodeShareTheirDevice",
     {{vdb1, "/", "{top}/data", "ext4", "{dev}/missing"},
      {vdb1, "/x", "{top}/x", "ext4", "/dev/disk/by-label/gone"}},
     {{"{top}/x", "{top}/data/x"}}},
    // A bind under a mount that a later mount on the same parent covers.
    {"BindCoveredAtAParentPoint",
     {{vda2, "/", "/", "ext4", "{dev}/vda2"},
      {vda3, "/", "{top}/disk", "ext4", "{dev}/vda3", 20},
      {vda3, "/a", "{top}/m/in", "ext4", "{dev}/vda3", 20},
      {tmpfs, "/", "{top}/m", "tmpfs", "tmpfs", 20}},
     {}},
    // A tmpfs over the disk's mount point: no path shows the disk there,
    // and so no visible mount shows a root that holds /x; the bind gives
    // nothing (its source and root joined, {dev}/vda3/x, named no place one
    // can reach).
    {"DeviceCoveredAtItsPoint",
     {{vda2, "/", "/", "ext4", "{dev}/vda2"},
      {vda3, "/", "{top}/disk", "ext4", "{dev}/vda3", 20},
      {vda3, "/x", "{top}/b", "ext4", "{dev}/vda3", 20},
      {tmpfs, "/", "{top}/disk", "tmpfs", "tmpfs", 21}},
     {}},
    // The place where the disk would show /sub is covered by a tmpfs.
    {"PlaceCoveredByAnotherMount",
     {{vda3, "/", "{top}/disk", "ext4", "{dev}/vda3"},
      {tmpfs, "/", "{top}/disk/sub", "tmpfs", "tmpfs"},
      {vda3, "/sub", "{top}/view", "ext4", "{dev}/vda3"}},
     {},
     SortedMap{}},
    // A non-recursive bind of disk/d leaves the tmpfs at disk/d/m behind:
    // view/m shows the directory below it, and disk/d/m stays as it is.
    {"NonRecursiveBindOfADirectoryHoldingAMountPoint",
     {{vda3, "/", "{top}/disk", "ext4", "{dev}/vda3"},
      {tmpfs, "/", "{top}/disk/d/m", "tmpfs", "tmpfs"},
      {vda3, "/d", "{top}/view", "ext4", "{dev}/vda3"}},
     {{"{top}/view", "{top}/disk/d"}},
     SortedMap{{"{top}/disk/d", "{top}/view"}, {"{top}/disk/d/m", "{top}/disk/d/m kept"}}},
    // A recursive one carries it: the tmpfs shows at the shorter view/m.
    {"RecursiveBindCarriesTheMountBelow",
     {{vda3, "/", "{top}/disk", "ext4", "{dev}/vda3"},
      {tmpfs, "/", "{top}/disk/d/m", "tmpfs", "tmpfs"},
      {vda3, "/d", "{top}/view", "ext4", "{dev}/vda3"},
      {tmpfs, "/", "{top}/view/m", "tmpfs", "tmpfs"}},
     {{"{top}/view", "{top}/disk/d"}, {"{top}/view/m", "{top}/disk/d/m"}},
     SortedMap{{"{top}/disk/d", "{top}/view"}, {"{top}/disk/d/m", "{top}/view/m"}}},
    // Propagation puts a new copy under a mount already there: the one
    // listed first sits on the one listed after it and is what is seen.
    {"MountTuckedUnderAnEarlierOne",
     {{vda2, "/", "/", "ext4", "{dev}/vda2"},
      {vda3, "/a", "{top}/m", "ext4", "{dev}/vda3", 22},
      {vda3, "/b", "{top}/m", "ext4", "{dev}/vda3", 20},
      {vda3, "/", "{top}/disk", "ext4", "{dev}/vda3", 20}},
     {{"{top}/m", "{top}/disk/a"}}},
    // The same with another disk on top: the later-listed bind of vda3
    // lies beneath and shows nothing, m shows vdb1 as data does.
    {"LaterListedMountLiesBeneath",
     {{vda2, "/", "/", "ext4", "{dev}/vda2"},
      {vda3, "/", "{top}/disk", "ext4", "{dev}/vda3", 20},
      {vdb1, "/", "{top}/m", "ext4", "{dev}/vdb1", 23},
      {vda3, "/b", "{top}/m", "ext4", "{dev}/vda3", 20},
      {vdb1, "/", "{top}/data", "ext4", "{dev}/vdb1", 20}},
     {{"{top}/m", "{top}/data"}}},
    {"MountOnAHiddenMountIsHidden",
     {{vda2, "/", "/", "ext4", "{dev}/vda2"},
      {vda3, "/", "{top}/disk", "ext4", "{dev}/vda3", 20},
      {vda3, "/a", "{top}/m", "ext4", "{dev}/vda3", 20},
      {vda3, "/b", "{top}/m/in", "ext4", "{dev}/vda3", 22},
      {tmpfs, "/", "{top}/m", "tmpfs", "tmpfs", 22}},
     {}},
    // The bind's source directory was removed: mountinfo marks its root.
    {"DeletedSourceDirectory",
     {{vda2, "/", "/", "ext4", "{dev}/vda2"},
      {vda3, "/", "{top}/disk", "ext4", "{dev}/vda3", 20},
      {vda3, "/a//deleted", "{top}/m", "ext4", "{dev}/vda3", 20}},
     {}},
    // Two mounts of one removed directory show one content; the disk's
    // mount shows it nowhere, its name being no place any more.
    {"TwoMountsOfOneRemovedDirectory",
     {{vda3, "/", "{top}/disk", "ext4", "{dev}/vda3"},
      {vda3, "/a//deleted", "{top}/m2", "ext4", "{dev}/vda3"},
      {vda3, "/a//deleted", "{top}/m", "ext4", "{dev}/vda3"}},
     {{"{top}/m", "{top}/m2"}}},
    // The table writes names whole: a blank at the end of a mount point or
    // of a bound directory is part of its name (beside x and p, which may
    // exist as other directories).
    {"NamesEndingInABlankKeepIt",
     {{vda3, "/", "{top}/disk", "ext4", "{dev}/vda3"},
      {vda3, "/x\\040", "{top}/y", "ext4", "{dev}/vda3"},
      {vda3, "/p", "{top}/q\\040", "ext4", "{dev}/vda3"},
      {vda3, "/t\\011", "{top}/u\\011", "ext4", "{dev}/vda3"}},
     {{"{top}/y", "{top}/disk/x "}, {"{top}/q ", "{top}/disk/p"}, {"{top}/u\t", "{top}/disk/t\t"}}},
    {"NoBindMountsGiveNothing",
     {{vda3, "/", "/", "ext4", "{dev}/vda3"},
      {vda2, "/", "{top}/boot", "ext4", "{dev}/vda2"},
      {proc, "/", "/proc", "proc", "proc"},
      {sysfs, "/", "/sys", "sysfs", "sysfs"},
      {tmpfs, "/", "/tmp", "tmpfs", "tmpfs"},
      {overlay, "/", "{top}/merged", "overlay", "overlay"}},
     {}},
};

INSTANTIATE_TEST_SUITE_P(Tables, MountsFromTableTest, testing::ValuesIn(kTableCases),
                         quelt_test::CaseName());

} // namespace
