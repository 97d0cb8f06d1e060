#include <gtest/gtest.h>

#include <algorithm>
#include <ostream>
#include <string>
#include <vector>

#include "case_name.h"
#include "mount_sandbox.h"
#include "mounts/mapping_merge.h"
#include "mounts/mapping_order.h"
#include "mounts/replace_target.h"
#include "normalize/mapping_pipeline.h"

namespace {

struct TableCase {
    const char *name;
    PathMap input;
    PathMap expected;
};

void PrintTo(const TableCase &c, std::ostream *os)
{
    *os << c.name;
}

// replaceTarget is exported and keeps its contract: it re-expresses mount
// point -> source tables by their source texts, although the mount table
// reader knows content by device and root and does not call it.
class ReplaceTargetTest : public testing::TestWithParam<TableCase> {};

TEST_P(ReplaceTargetTest, ReexpressesMountPointsThroughTheMountsHoldingThem)
{
    EXPECT_EQ(replaceTarget(GetParam().input), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ReplaceTargetTest,
    testing::Values(
        TableCase{"empty", {}, {}},
        TableCase{"mount_inside_a_source",
                  {{"/var", "/sysroot/deploy/var"}, {"/sysroot/deploy/var/lib/x", "/data/x"}},
                  {{"/var", "/sysroot/deploy/var"}, {"/var/lib/x", "/data/x"}}},
        TableCase{"mount_point_equal_to_a_source",
                  {{"/v", "/sysroot/s"}, {"/sysroot/s", "/data/q"}},
                  {{"/v", "/data/q"}}},
        // /a/var holds /a/var/... only, not the sibling /a/variant.
        TableCase{"source_only_at_a_separator",
                  {{"/v", "/a/var"}, {"/a/variant", "/data/y"}, {"/a/var/in", "/data/z"}},
                  {{"/v", "/a/var"}, {"/a/variant", "/data/y"}, {"/v/in", "/data/z"}}},
        TableCase{"mount_under_its_own_source", {{"/a/b", "/a"}}, {{"/a/b", "/a"}}},
        TableCase{"innermost_source_wins",
                  {{"/v", "/s"}, {"/w", "/s/in"}, {"/s/in/deep/m", "/d"}},
                  {{"/v", "/s"}, {"/w", "/s/in"}, {"/w/deep/m", "/d"}}},
        TableCase{"one_replacement_only",
                  {{"/v", "/s"}, {"/s/m", "/t"}, {"/t/k", "/zz"}},
                  {{"/v", "/s"}, {"/v/m", "/t"}, {"/s/m/k", "/zz"}}},
        TableCase{"root_source_holds_only_the_root", {{"/mnt/r", "/"}, {"/x", "/data/x"}},
                  {{"/mnt/r", "/"}, {"/x", "/data/x"}}},
        // A booted system's propagated copy of /var below the deployment in
        // /sysroot comes back to /var: one slash after the mount point "/".
        TableCase{"through_the_root_mount_point",
                  {{"/", "/sysroot/d"}, {"/var", "/sysroot/v"}, {"/sysroot/d/var", "/sysroot/v"},
                   {"/sysroot/d/proc", "/proc"}},
                  {{"/", "/sysroot/d"}, {"/var", "/sysroot/v"}, {"/proc", "/proc"}}},
        // A source shown at several mount points re-expresses through the
        // shortest of them, and of equally long ones the first byte for byte.
        TableCase{"shortest_mount_point_of_a_source",
                  {{"/mnt/long", "/s"}, {"/mnt/b", "/s"}, {"/mnt/a", "/s"}, {"/s/in", "/t"}},
                  {{"/mnt/long", "/s"}, {"/mnt/b", "/s"}, {"/mnt/a", "/s"},
                   {"/mnt/a/in", "/t"}}},
        // Two mounts that come to one mount point: the shorter source, and
        // of equally long ones the first byte for byte.
        TableCase{"one_mount_point_for_two_sources",
                  {{"/v", "/sysroot/s"}, {"/sysroot/s", "/data/q"}, {"/sysroot/t", "/data/p"},
                   {"/w", "/sysroot/t"}, {"/z", "/sys/ee"}, {"/sys/ee", "/data/b"},
                   {"/q", "/data/c"}, {"/data/c", "/sys/ff"}},
                  {{"/v", "/data/q"}, {"/w", "/data/p"}, {"/z", "/data/b"}, {"/q", "/data/c"}}}),
    quelt_test::CaseName());

// A merged table built from hand-made mappings, each entry written as
// "from -> to" with where it comes from.
struct Shown {
    const char *place, *to;
    unsigned long device;
    const char *root;
};
struct Layer {
    const char *dir, *to, *section;
};

struct MergeCase {
    const char *name;
    std::vector<Shown> shown;
    std::vector<const char *> ownPoints;
    std::vector<Layer> layers;
    std::vector<std::string> expected;  // sorted
};

void PrintTo(const MergeCase &c, std::ostream *os)
{
    *os << c.name;
}

std::vector<std::string> entriesOf(const quelt::TargetMap &merged)
{
    std::vector<std::string> entries;
    for (const auto &[from, target] : merged) {
        std::string entry = std::string(from) + " -> " + std::string(target.to);
        const quelt::MappingOrigin &origin = target.origin;
        if (origin.overlay)
            entry += " layer " + std::string(origin.section);
        else if (origin.kept)
            entry += " kept";
        else
            entry += " mount " + std::to_string(origin.device) + " " + std::string(origin.root);
        entries.push_back(entry);
    }
    std::sort(entries.begin(), entries.end());
    return entries;
}

class MergedTableTest : public testing::TestWithParam<MergeCase> {};

TEST_P(MergedTableTest, PlacesThenLayersThenOwnPointsBelowAFromPrefix)
{
    quelt::CallArena arena;
    quelt::MountMappings mounts(arena);
    for (const Shown &s : GetParam().shown) {
        const quelt::MappingOrigin origin = quelt::MappingOrigin::mount(s.device, s.root);
        mounts.shown.emplace(s.place, quelt::MappingTarget{s.to, origin});
    }
    for (const char *point : GetParam().ownPoints)
        mounts.ownPoints.push_back(point);
    quelt::TargetMap layers(arena.resource());
    for (const Layer &l : GetParam().layers)
        layers.emplace(l.dir, quelt::MappingTarget{l.to, quelt::MappingOrigin::layer(l.section)});
    EXPECT_EQ(entriesOf(quelt::mergedTable(mounts, layers, arena)), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, MergedTableTest,
    testing::Values(
        MergeCase{"empty", {}, {}, {}, {}},
        // Own points with nothing above them add nothing.
        MergeCase{"own_points_alone", {}, {"/", "/boot", "/tmp"}, {}, {}},
        MergeCase{"places_keep_their_content",
                  {{"/sysroot/deploy/a", "/", 2051, "/deploy/a"},
                   {"/sysroot/deploy/var", "/var", 2051, "/deploy/var"}},
                  {"/", "/sysroot", "/var"},
                  {},
                  {"/sysroot/deploy/a -> / mount 2051 /deploy/a",
                   "/sysroot/deploy/var -> /var mount 2051 /deploy/var"}},
        // The layer replaces the place /layers/u -> /m; /layers/l is a layer
        // of another section onto the same merged directory.
        MergeCase{"layers_win_over_places",
                  {{"/layers/u", "/m", 2051, "/u"}, {"/sysroot/var", "/var", 2051, "/var"}},
                  {"/m", "/var"},
                  {{"/layers/u", "/opt/tools", "opt/tools-N"}, {"/layers/l", "/opt/tools", "x-N"}},
                  {"/layers/l -> /opt/tools layer x-N", "/layers/u -> /opt/tools layer opt/tools-N",
                   "/sysroot/var -> /var mount 2051 /var"}},
        // A mount point below a from-prefix shows its own mount: /disk/d/m
        // stays where it is, whatever /disk/d maps to. /disk/dm and
        // /disk/d itself lie below no from-prefix.
        MergeCase{"own_point_below_a_place_is_kept",
                  {{"/disk/d", "/view", 2051, "/d"}},
                  {"/disk", "/disk/d/m", "/disk/dm", "/view"},
                  {},
                  {"/disk/d -> /view mount 2051 /d", "/disk/d/m -> /disk/d/m kept"}},
        MergeCase{"own_point_deep_below_a_place_is_kept",
                  {{"/disk/d", "/view", 2051, "/d"}},
                  {"/disk/d/m/n/o"},
                  {},
                  {"/disk/d -> /view mount 2051 /d", "/disk/d/m/n/o -> /disk/d/m/n/o kept"}},
        // Layers are from-prefixes too; an own point that is one keeps the
        // layer, and "/" is below nothing.
        MergeCase{"own_points_and_layers",
                  {},
                  {"/", "/layers/u", "/layers/u/in", "/other"},
                  {{"/layers/u", "/opt/tools", "t-N"}},
                  {"/layers/u -> /opt/tools layer t-N", "/layers/u/in -> /layers/u/in kept"}},
        MergeCase{"a_layer_at_the_root_keeps_every_own_point",
                  {},
                  {"/", "/a", "/a/b"},
                  {{"/", "/merged", "r-N"}},
                  {"/ -> /merged layer r-N", "/a -> /a kept", "/a/b -> /a/b kept"}},
        // Only at a separator: /a/bc is not below /a/b.
        MergeCase{"own_point_beside_a_place",
                  {{"/a/b", "/c", 7, "/b"}},
                  {"/a/bc", "/a/b/c"},
                  {},
                  {"/a/b -> /c mount 7 /b", "/a/b/c -> /a/b/c kept"}}),
    quelt_test::CaseName());

bool longestFirst(const std::vector<MountMapping> &list)
{
    for (size_t i = 1; i < list.size(); ++i) {
        if (list[i - 1].first.size() < list[i].first.size())
            return false;
    }
    return true;
}

TEST(OrderMappingsTest, PutsTheLongestFromPrefixFirst)
{
    const std::vector<MountMapping> expected = {{"/sysroot/deploy/var", "/var"},
                                                {"/sysroot/deploy/a", "/"},
                                                {"/layers/u", "/opt/tools"}};
    EXPECT_EQ(quelt::orderMappings({{"/sysroot/deploy/a", "/"},
                             {"/sysroot/deploy/var", "/var"},
                             {"/layers/u", "/opt/tools"}}),
              expected);
    EXPECT_TRUE(quelt::orderMappings({}).empty());
    EXPECT_EQ(quelt::orderMappings({{"/a", "/b"}}), (std::vector<MountMapping>{{"/a", "/b"}}));
}

TEST(OrderMappingsTest, KeepsEveryEntryAndPutsTheRootAfterLongerPrefixes)
{
    const PathMap merged = {{"/", "/sysroot/"}, {"/aa", "/x"},     {"/bb", "/y"},
                            {"/c", "/z"},       {"/dddd/e", "/w"}, {"/f/g", ""}};
    const std::vector<MountMapping> list = quelt::orderMappings(merged);
    EXPECT_TRUE(longestFirst(list));
    EXPECT_EQ(PathMap(list.begin(), list.end()), merged);
    EXPECT_EQ(list.size(), merged.size());
    EXPECT_EQ(list.back().first.size(), 1u);
}

TEST(OrderMappingsTest, PutsFromPrefixesOfOneLengthInByteOrder)
{
    const std::vector<MountMapping> expected = {
        {"/aaa", "/1"}, {"/aa", "/2"}, {"/ab", "/3"}, {"/ba", "/4"}, {"/b", "/5"}, {"/c", "/6"}};
    for (size_t buckets : {0, 3, 50}) {
        PathMap merged(buckets);
        for (auto it = expected.rbegin(); it != expected.rend(); ++it)
            merged.insert(*it);
        EXPECT_EQ(quelt::orderMappings(merged), expected) << buckets;
    }
}

// The live table of a system laid out like an image-based one.
TEST(LiveMappingsTest, MapsBoundSourcesAndRepeatedDevicesOntoWhereTheyAreShown)
{
    QUELT_REQUIRE_MOUNTS();
    quelt_test::MountSandbox sandbox;
    const quelt_test::HostImageLayout layout(sandbox);
    const PathMap merged = mergeMountMappings();
    ASSERT_EQ(merged.count(layout.deployVar), 1u);
    EXPECT_EQ(merged.at(layout.deployVar), layout.var);
    ASSERT_EQ(merged.count(layout.srvData), 1u);
    EXPECT_EQ(merged.at(layout.srvData), layout.data);
    EXPECT_EQ(merged.count(layout.sysroot), 0u);

    const std::vector<MountMapping> list = sortedMappings();
    EXPECT_TRUE(longestFirst(list));
    EXPECT_EQ(PathMap(list.begin(), list.end()), merged);

    quelt::CallArena arena;
    const quelt::TargetMap withOrigins = quelt::liveMergedTable(arena);
    EXPECT_EQ(quelt::copiedOut(withOrigins), merged);
    ASSERT_EQ(withOrigins.count(layout.deployVar), 1u);
    EXPECT_FALSE(withOrigins.at(layout.deployVar).origin.overlay);
}

TEST(LiveMappingsTest, CheckBindMountPoint1RewritesByTheMergedTable)
{
    QUELT_REQUIRE_MOUNTS();
    quelt_test::MountSandbox sandbox;
    const quelt_test::HostImageLayout layout(sandbox);
    EXPECT_EQ(checkBindMountPoint1(layout.deployVar + "/log"), layout.var + "/log");
    EXPECT_EQ(checkBindMountPoint1(layout.srvData + "/f"), layout.data + "/f");
    EXPECT_EQ(checkBindMountPoint1("relative/path"), "relative/path");
}

// Of two from-prefixes that begin the path, the longer applies, as in the
// engine, whatever order the merged table holds them in.
TEST(LiveMappingsTest, CheckBindMountPoint1AppliesTheLongestFromPrefix)
{
    QUELT_REQUIRE_MOUNTS();
    quelt_test::MountSandbox sandbox;
    const quelt_test::HostImageLayout layout(sandbox);
    sandbox.bind(layout.deployVar + "/log", sandbox.path("logs"));
    sandbox.bind(layout.deployVar + "/lib", sandbox.path("libs"));
    EXPECT_EQ(checkBindMountPoint1(layout.deployVar + "/log/x"), sandbox.path("logs") + "/x");
    EXPECT_EQ(checkBindMountPoint1(layout.deployVar + "/lib/x"), sandbox.path("libs") + "/x");
    EXPECT_EQ(checkBindMountPoint1(layout.deployVar + "/tmp/x"), layout.var + "/tmp/x");
}

// A from-prefix begins a path only at a separator, and the rest joins the
// to-prefix with the slashes the path had there, as in the engine.
TEST(LiveMappingsTest, CheckBindMountPoint1MatchesAtASeparator)
{
    QUELT_REQUIRE_MOUNTS();
    quelt_test::MountSandbox sandbox;
    const quelt_test::HostImageLayout layout(sandbox);
    quelt_test::MountSandbox::makeDirs(layout.deployVar + "iant");
    EXPECT_EQ(checkBindMountPoint1(layout.deployVar + "iant/x"), layout.deployVar + "iant/x");
    EXPECT_EQ(checkBindMountPoint1(layout.deployVar), layout.var);
    EXPECT_EQ(checkBindMountPoint1(layout.deployVar + "//log"), layout.var + "//log");
}

} // namespace
