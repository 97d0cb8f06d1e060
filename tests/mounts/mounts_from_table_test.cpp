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
#include "mounts/mount_records.h"
#include "mounts/mount_view.h"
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
    const quelt::MountView view(quelt::recordsOf(table.get(), arena), arena);
    const quelt::TargetMap merged = quelt::mergedTable(view, quelt::TargetMap(arena.resource()), arena);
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
     // The deployment's own var and sysroot directories are covered at "/"
     // by the mounts at /var and /sysroot: they stay where they are.
     SortedMap{{"/sysroot/deploy/a", "/"},
               {"/sysroot/deploy/a/sysroot", "/sysroot/deploy/a/sysroot kept"},
               {"/sysroot/deploy/a/var", "/sysroot/deploy/a/var kept"},
               {"/sysroot/deploy/var", "/var"}}},
    // Booted, /sysroot is mounted below the deployment, and /var shows again
    // at its propagated copy below the deployment in /sysroot: the mount
    // below "/" shows it, and the deployment's own mapping already takes
    // the copy there, so the copy needs no entry of its own.
    {"BootedSystemWithAPropagatedCopy",
     {{vda3, "/root/deploy/a", "/", "ext4", "{dev}/vda3"},
      {vda3, "/root", "/sysroot", "ext4", "{dev}/vda3"},
      {vda3, "/root/deploy/var", "/sysroot/deploy/a/var", "ext4", "{dev}/vda3"},
      {vda3, "/root/deploy/var", "/var", "ext4", "{dev}/vda3"}},
     {{"/", "/sysroot/deploy/a"}, {"/var", "/sysroot/deploy/var"}},
     SortedMap{{"/sysroot/deploy/a", "/"},
               {"/sysroot/deploy/a/sysroot", "/sysroot/deploy/a/sysroot kept"},
               {"/sysroot/deploy/var", "/var"}}},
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
    // equally short ones the first byte for byte, whatever the order the
    // table lists them in (a namespace and its copies agree). The mount
    // points themselves show a part of the disk: names the system shows,
    // left as they are.
    {"ContentOfSeveralMountPointsShowsAtTheShortest",
     {{vdb1, "/s", "/mnt/d/deep", "ext4", "{dev}/vdb1"},
      {vdb1, "/s", "/mnt/c", "ext4", "{dev}/vdb1"},
      {vdb1, "/", "/sysroot/data", "ext4", "{dev}/vdb1"},
      {vdb1, "/s", "/mnt/a", "ext4", "{dev}/vdb1"},
      {vdb1, "/s", "/mnt/b", "ext4", "{dev}/vdb1"},
      {vdb1, "/s", "/zzz/q", "ext4", "{dev}/vdb1"}},
     {{"/mnt/a", "/sysroot/data/s"}},
     SortedMap{{"/sysroot/data/s", "/mnt/a"}}},
    {"EquallyLongPointsTheFirstByteForByteShows",
     {{vdb1, "/", "{top}/a", "ext4", "{dev}/vdb1"}, {vdb1, "/", "{top}/b", "ext4", "{dev}/vdb1"}},
     {{"{top}/a", "{top}/b"}}},
    {"EquallyLongPointsTheFirstByteForByteShowsInEitherOrder",
     {{vdb1, "/", "{top}/b", "ext4", "{dev}/vdb1"}, {vdb1, "/", "{top}/a", "ext4", "{dev}/vdb1"}},
     {{"{top}/a", "{top}/b"}}},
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
    // The bind of /srv/x shows it before the root file system's whole
    // mount does.
    {"DeviceMountedAtRootJoinsWithOneSlash",
     {{vda3, "/", "/", "ext4", "{dev}/vda3"},
      {vda3, "/srv/x", "{top}/x", "ext4", "{dev}/vda3"}},
     {{"{top}/x", "/srv/x"}},
     SortedMap{{"/srv/x", "{top}/x"}}},
    // A bind of the mount point inner shows inner's content, vda3:/sub,
    // as the table lists it; its source text is not followed. Of the three
    // places that show vda3:/sub, the shortest, view, is taken to show it:
    // disk/sub, where it lies on the whole disk, maps to it; inner shows a
    // part of the disk, a name the system shows, and stays.
    {"BindOfAMountPointIsKnownByItsDeviceAndRoot",
     {{vda3, "/", "{top}/disk", "ext4", "{dev}/vda3"},
      {vda3, "/sub", "{top}/inner", "ext4", "{dev}/vda3"},
      {vda3, "/sub", "{top}/view", "none", "{top}/inner"}},
     {{"{top}/view", "{top}/disk/sub"}},
     SortedMap{{"{top}/disk/sub", "{top}/view"}}},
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
     SortedMap{{"{top}/disk/d", "{top}/view"}}},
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
    // mount shows it nowhere, its name being no place any more, and each
    // mount shows a part of the disk: nothing to map.
    {"TwoMountsOfOneRemovedDirectory",
     {{vda3, "/", "{top}/disk", "ext4", "{dev}/vda3"},
      {vda3, "/a//deleted", "{top}/m2", "ext4", "{dev}/vda3"},
      {vda3, "/a//deleted", "{top}/m", "ext4", "{dev}/vda3"}},
     {},
     SortedMap{}},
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

// A booted image-based system's mounts, and one more that covers a place
// the mappings would name: what lies below the covered place in /sysroot
// stays as it is, since nothing outside /sysroot shows it.
const Entry kBootedDeployment{vda3, "/ostree/deploy/os/deploy/abc.0", "/", "ext4", "/dev/vda3"};
const Entry kBootedSysroot{vda3, "/", "/sysroot", "ext4", "/dev/vda3"};
const Entry kBootedVar{vda3, "/ostree/deploy/os/var", "/var", "ext4", "/dev/vda3"};
const char *const kDeployment = "/sysroot/ostree/deploy/os/deploy/abc.0";
const char *const kStateVar = "/sysroot/ostree/deploy/os/var";

std::vector<Entry> bootedWith(std::vector<Entry> more)
{
    std::vector<Entry> entries{kBootedDeployment, kBootedSysroot, kBootedVar};
    entries.insert(entries.end(), more.begin(), more.end());
    return entries;
}

SortedMap bootedMergedWith(SortedMap more)
{
    SortedMap merged{{kDeployment, "/"},
                     {std::string(kDeployment) + "/sysroot", std::string(kDeployment) + "/sysroot kept"},
                     {std::string(kDeployment) + "/var", std::string(kDeployment) + "/var kept"},
                     {kStateVar, "/var"}};
    merged.insert(more.begin(), more.end());
    return merged;
}

const SortedMap kBootedMounts{{"/", kDeployment}, {"/var", kStateVar}};

const TableCase kCoveredCases[] = {
    {"TmpfsOnVarHome",
     bootedWith({{tmpfs, "/", "/var/home", "tmpfs", "tmpfs"}}),
     kBootedMounts,
     bootedMergedWith({{std::string(kStateVar) + "/home", std::string(kStateVar) + "/home kept"}})},
    // The deployment's own etc/machine-id is covered; the bound file is
    // shown at /var/lib/machine-id and, shorter, at /etc/machine-id.
    {"FileBindOnMachineId",
     bootedWith({{vda3, "/ostree/deploy/os/var/lib/machine-id", "/etc/machine-id", "ext4",
                  "/dev/vda3"}}),
     {{"/", kDeployment},
      {"/var", kStateVar},
      {"/etc/machine-id", std::string(kStateVar) + "/lib/machine-id"}},
     bootedMergedWith({{std::string(kDeployment) + "/etc/machine-id",
                        std::string(kDeployment) + "/etc/machine-id kept"},
                       {std::string(kStateVar) + "/lib/machine-id", "/etc/machine-id"}})},
    // A subvolume is another root of the same file system.
    {"SubvolumeOnVarHome",
     bootedWith({{vda3, "/home", "/var/home", "btrfs", "/dev/vda3"}}),
     {{"/", kDeployment}, {"/var", kStateVar}, {"/var/home", "/sysroot/home"}},
     bootedMergedWith({{"/sysroot/home", "/var/home"},
                       {std::string(kStateVar) + "/home", std::string(kStateVar) + "/home kept"}})},
    {"UnlistedOverlayOnUsr",
     bootedWith({{overlay, "/", "/usr", "overlay", "overlay"}}),
     kBootedMounts,
     bootedMergedWith({{std::string(kDeployment) + "/usr", std::string(kDeployment) + "/usr kept"}})},
    // A data disk at /srv/data, its db bound only below the stateroot's
    // var after /var was bound: the whole disk's mount shows it outside
    // /sysroot, and /srv/data/db is the answer from both sides.
    {"DataDiskBoundOnlyBelowSysroot",
     bootedWith({{vdb1, "/", "/srv/data", "ext4", "/dev/vdb1"},
                 {vdb1, "/db", std::string(kStateVar) + "/lib/db", "ext4", "/dev/vdb1"}}),
     kBootedMounts,
     bootedMergedWith({{std::string(kStateVar) + "/lib/db", "/srv/data/db"},
                       {std::string(kDeployment) + "/srv/data",
                        std::string(kDeployment) + "/srv/data kept"}})},
    // /var/log bound at /mnt/x as well: /var/log is a name the system
    // shows and gets no entry; where it lies, the shorter /mnt/x shows it.
    {"VarLogBoundElsewhereToo",
     bootedWith({{vda3, "/ostree/deploy/os/var/log", "/mnt/x", "ext4", "/dev/vda3"}}),
     {{"/", kDeployment}, {"/var", kStateVar}, {"/mnt/x", std::string(kStateVar) + "/log"}},
     bootedMergedWith({{std::string(kStateVar) + "/log", "/mnt/x"},
                       {std::string(kDeployment) + "/mnt/x", std::string(kDeployment) + "/mnt/x kept"}})},
};

INSTANTIATE_TEST_SUITE_P(Tables, MountsFromTableTest, testing::ValuesIn(kTableCases),
                         quelt_test::CaseName());
INSTANTIATE_TEST_SUITE_P(Covered, MountsFromTableTest, testing::ValuesIn(kCoveredCases),
                         quelt_test::CaseName());

} // namespace
