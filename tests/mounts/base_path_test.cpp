/*
 * Checks resolveBasePath, which follows a map from path to path until it reaches one that leads no
 * further, with real directories so that paths can be brought into canonical form. Results are
 * compared with what p() gives, so the sandbox's own path must be canonical too.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include "mount_sandbox.h"
#include "mounts/base_path.h"

namespace {

using quelt_test::TempDir;

// Directories a..e exist below the sandbox, so they have canonical forms.
class ResolveBasePathTest : public testing::Test {
protected:
    void SetUp() override
    {
        for (const char *name : {"a", "b", "c", "d", "e"})
            TempDir::makeDirs(p(name));
    }
    std::string p(const std::string &name) const { return sandbox.path(name); }

    TempDir sandbox;
};

TEST_F(ResolveBasePathTest, FollowsTheChainToItsEnd)
{
    const PathMap mounts{{p("a"), p("b")}, {p("b"), p("c")}};
    EXPECT_EQ(resolveBasePath(p("a"), mounts), p("c"));
    EXPECT_EQ(resolveBasePath(p("b"), mounts), p("c"));
    // The path and every value are taken in canonical form.
    EXPECT_EQ(resolveBasePath(p("d/../a/"), mounts), p("c"));
    // The value "b//" has to become b before it is looked up, or the chain would end there and
    // never reach c.
    const PathMap untidy{{p("a"), p("b//")}, {p("b"), p("e/../c")}};
    EXPECT_EQ(resolveBasePath(p("a"), untidy), p("c"));
}

TEST_F(ResolveBasePathTest, FollowsSymbolicLinksInValues)
{
    ASSERT_EQ(symlink(p("b").c_str(), p("link").c_str()), 0);
    const PathMap mounts{{p("a"), p("link")}, {p("b"), p("c")}};
    EXPECT_EQ(resolveBasePath(p("a"), mounts), p("c"));
}

TEST_F(ResolveBasePathTest, StopsAtAPathMappedOntoItself)
{
    EXPECT_EQ(resolveBasePath(p("a"), PathMap{{p("a"), p("a")}}), p("a"));
    EXPECT_EQ(resolveBasePath(p("a"), PathMap{{p("a"), p("a/")}}), p("a"));
}

TEST_F(ResolveBasePathTest, PathThatIsNoKeyGivesItsCanonicalForm)
{
    const PathMap mounts{{p("a"), p("b")}};
    EXPECT_EQ(resolveBasePath(p("c/../d//"), mounts), p("d"));
    // What cannot be resolved comes back as it is.
    EXPECT_EQ(resolveBasePath("/dev/quelt-none/x/", mounts), "/dev/quelt-none/x/");
    EXPECT_EQ(resolveBasePath(p("c"), PathMap{}), p("c"));
}

TEST_F(ResolveBasePathTest, EmptyPathGivesEmptyPath)
{
    // An empty path is returned at once, even though the map has an entry for it.
    EXPECT_EQ(resolveBasePath("", PathMap{{"", "/x"}}), "");
    EXPECT_EQ(resolveBasePath(p("a"), PathMap{{p("a"), ""}}), "");
}

TEST_F(ResolveBasePathTest, CycleEndsAtTheFirstPathMetTwice)
{
    const PathMap pair{{p("a"), p("b")}, {p("b"), p("a")}};
    EXPECT_EQ(resolveBasePath(p("a"), pair), p("a"));
    EXPECT_EQ(resolveBasePath(p("b"), pair), p("b"));

    const PathMap ring{{p("a"), p("b")}, {p("b"), p("c")}, {p("c"), p("a")}};
    // The walk goes b, c, a and then meets b again, so the result depends on where it started.
    EXPECT_EQ(resolveBasePath(p("b"), ring), p("b"));

    // The walk enters a loop that does not contain its start.
    const PathMap tail{{p("a"), p("b")}, {p("b"), p("c")}, {p("c"), p("d")},
                       {p("d"), p("b/")}};
    // The walk is a, b, c, d and then "b/", which is recognised as b only in canonical form. The
    // result is b, where the loop was entered, and not the start a.
    EXPECT_EQ(resolveBasePath(p("a"), tail), p("b"));
}

} // namespace
