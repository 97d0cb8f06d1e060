#include <gtest/gtest.h>

#include <algorithm>
#include <ostream>
#include <string>
#include <vector>

#include "case_name.h"
#include "mount_sandbox.h"
#include "mounts/mapping_order.h"
#include "mounts/replace_target.h"
#include "normalize/mapping_pipeline.h"

namespace {

struct TableCase {
    const char *name;
    // Keys are mount points and values their sources, in the input and in the expected map alike;
    // the direction is turned round only later, by mergeMappingHalves.
    PathMap input;
    PathMap expected;
};

// GoogleTest finds this overload by argument-dependent lookup, so it has to stay in the namespace
// of TableCase; without it a parameter would be printed as raw bytes.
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

// Compares neighbours only, which is enough for the whole list. Equal lengths pass, as do lists of
// no or one entry, so the byte order among equals needs a test of its own.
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
    // The from-prefixes are 19, 17 and 9 bytes long; the length of the shown path plays no part,
    // so the one shown at "/" stands in the middle.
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
    // Going back through a map ignores the order but would also swallow a duplicate, hence the
    // separate check of the size.
    EXPECT_EQ(PathMap(list.begin(), list.end()), merged);
    EXPECT_EQ(list.size(), merged.size());
    // "/" is the only key of one byte, so this length identifies it. At the end of the list it
    // applies only when no longer prefix does.
    EXPECT_EQ(list.back().first.size(), 1u);
}

TEST(OrderMappingsTest, PutsFromPrefixesOfOneLengthInByteOrder)
{
    const std::vector<MountMapping> expected = {
        {"/aaa", "/1"}, {"/aa", "/2"}, {"/ab", "/3"}, {"/ba", "/4"}, {"/b", "/5"}, {"/c", "/6"}};
    for (size_t buckets : {0, 3, 50}) {
        PathMap merged(buckets);
        // Inserting in reverse keeps the insertion order from producing the expected list by
        // chance.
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
    // at() throws on a missing key, so the count is asserted first and a missing entry ends the
    // test with a plain failure.
    ASSERT_EQ(merged.count(layout.deployVar), 1u);
    EXPECT_EQ(merged.at(layout.deployVar), layout.var);
    ASSERT_EQ(merged.count(layout.srvData), 1u);
    EXPECT_EQ(merged.at(layout.srvData), layout.data);
    // An entry for the sysroot would also rewrite paths below it that belong to neither bound
    // directory.
    EXPECT_EQ(merged.count(layout.sysroot), 0u);

    const std::vector<MountMapping> list = sortedMappings();
    EXPECT_TRUE(longestFirst(list));
    EXPECT_EQ(PathMap(list.begin(), list.end()), merged);

    quelt::CallArena arena;
    const quelt::TargetMap withOrigins = quelt::liveMergedTable(arena);
    // The two tables come from separate calls, so they agree only as long as no mount changes
    // between them.
    EXPECT_EQ(quelt::copiedOut(withOrigins), merged);
    ASSERT_EQ(withOrigins.count(layout.deployVar), 1u);
    EXPECT_FALSE(withOrigins.at(layout.deployVar).origin.overlay);
}

TEST(LiveMappingsTest, CheckBindMountPoint1RewritesByTheMergedTable)
{
    QUELT_REQUIRE_MOUNTS();
    quelt_test::MountSandbox sandbox;
    const quelt_test::HostImageLayout layout(sandbox);
    // Only the prefix is exchanged: deployVar gives way to var and the rest, "/log", is kept. A
    // relative path, as in the last check, comes back as it is.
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
    // The source comes first and the mount point second. Both sources lie inside deployVar, which
    // is itself bound, so two from-prefixes begin each path below them.
    sandbox.bind(layout.deployVar + "/log", sandbox.path("logs"));
    sandbox.bind(layout.deployVar + "/lib", sandbox.path("libs"));
    // Had the shorter prefix applied, the result would be var + "/log/x".
    EXPECT_EQ(checkBindMountPoint1(layout.deployVar + "/log/x"), sandbox.path("logs") + "/x");
    EXPECT_EQ(checkBindMountPoint1(layout.deployVar + "/lib/x"), sandbox.path("libs") + "/x");
    // Neither longer prefix begins this path, so the entry for deployVar itself still has to
    // apply.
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
