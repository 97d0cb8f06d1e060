#include <cerrno>
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <unistd.h>

#include "fileutil_support.h"
#include "mount_sandbox.h"
#include "quelt_core.h"

namespace {

using namespace fileutil_test;
using quelt_test::MountSandbox;

// A small tree with one object of every kind the predicates tell apart.
class PathTree : public testing::Test {
protected:
    void SetUp() override
    {
        top = sandbox.top();
        MountSandbox::writeFile(top + "/file", "x");
        makeDir(top + "/dir");
        makeSymlink(top + "/missing", top + "/dangling");
        makeSymlink("dir", top + "/dirlink");
        makeSymlink("file", top + "/filelink");
        makeFifo(top + "/fifo");
        ASSERT_EQ(link((top + "/file").c_str(), (top + "/hardlink").c_str()), 0);
        makeSymlink("../file", top + "/dir/inner");
    }

    std::string at(const char *relative) const { return top + "/" + relative; }

    MountSandbox sandbox;
    std::string top;
};

struct KindCase {
    const char *path; // below the tree; nullptr for a NULL argument
    int exist, dir, link;
};

class SinglePathPredicates : public PathTree, public testing::WithParamInterface<KindCase> {};

TEST_P(SinglePathPredicates, JudgeThePathItselfNeverItsTarget)
{
    const KindCase &c = GetParam();
    const std::string path = c.path ? at(c.path) : std::string();
    const char *arg = c.path ? path.c_str() : nullptr;
    EXPECT_EQ(path_is_exist(arg), c.exist);
    EXPECT_EQ(path_is_dir(arg), c.dir);
    EXPECT_EQ(path_is_link(arg), c.link);
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, SinglePathPredicates,
    testing::Values(KindCase{"file", 1, 0, 0}, KindCase{"dir", 1, 1, 0},
                    KindCase{"dangling", 1, 0, 1}, KindCase{"dirlink", 1, 0, 1},
                    KindCase{"filelink", 1, 0, 1}, KindCase{"fifo", 1, 0, 0},
                    KindCase{"missing", -1, 0, 0}, KindCase{"file/x", -1, 0, 0},
                    // A trailing '/' makes the system follow the link.
                    KindCase{"dirlink/", 1, 1, 0}, KindCase{nullptr, -1, 0, 0}));

struct SameCase {
    const char *first;
    const char *second;
    int expected;
};

class PathIsSame : public PathTree, public testing::WithParamInterface<SameCase> {};

TEST_P(PathIsSame, ComparesDeviceAndInodeOfTheObjectsThemselves)
{
    const SameCase &c = GetParam();
    const std::string first = c.first ? at(c.first) : std::string();
    const std::string second = c.second ? at(c.second) : std::string();
    EXPECT_EQ(path_is_same(c.first ? first.c_str() : nullptr,
                           c.second ? second.c_str() : nullptr),
              c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Pairs, PathIsSame,
    testing::Values(SameCase{"file", "file", 1}, SameCase{"file", "hardlink", 1},
                    SameCase{"dir", "dir/.", 1}, SameCase{"filelink", "file", 0},
                    SameCase{"dirlink", "dir", 0}, SameCase{"file", "dir", 0},
                    SameCase{"file", "missing", -1}, SameCase{"missing", "file", -1},
                    SameCase{nullptr, "file", -1}, SameCase{"file", nullptr, -1}));

TEST(PathIsSameAcrossFileSystems, EqualInodeNumbersOnTwoDevicesDiffer)
{
    QUELT_REQUIRE_MOUNTS();
    MountSandbox sandbox;
    sandbox.mount("quelt_a", sandbox.path("one"), "tmpfs");
    sandbox.mount("quelt_a", sandbox.path("two"), "tmpfs");
    struct stat one, two;
    ASSERT_EQ(stat(sandbox.path("one").c_str(), &one), 0);
    ASSERT_EQ(stat(sandbox.path("two").c_str(), &two), 0);
    ASSERT_EQ(one.st_ino, two.st_ino) << "both roots of fresh tmpfs mounts";
    EXPECT_EQ(path_is_same(sandbox.path("one").c_str(), sandbox.path("two").c_str()), 0);
}

// Mounts of tmpfs and ramfs whose source fields are chosen words, and
// bind mounts of them.
class MountBind : public testing::Test {
protected:
    void SetUp() override
    {
        QUELT_REQUIRE_MOUNTS();
        sandbox.mount("quelt_a", at("a"), "tmpfs");
        MountSandbox::makeDirs(at("a/sub"));
        sandbox.bind(at("a"), at("a_bind"));
        sandbox.bind(at("a/sub"), at("sub_bind"));
        sandbox.mount("quelt_a", at("a_again"), "tmpfs");
        sandbox.mount("quelt_b", at("b"), "tmpfs");
        sandbox.mount("quelt_a", at("ramfs_a"), "ramfs");
        sandbox.bind(at("a"), at("with space"));
        // A bind of b mounted on top of a tmpfs: the top mount counts.
        sandbox.mount("quelt_a", at("stacked"), "tmpfs");
        sandbox.bind(at("b"), at("stacked"));
        MountSandbox::makeDirs(at("plain"));
    }

    std::string at(const std::string &relative) const { return sandbox.path(relative); }

    MountSandbox sandbox;
};

TEST_F(MountBind, ComparesTheFileSystemsOfTheMountsAsTheTableWritesThem)
{
    struct Case {
        std::string first, second;
        int expected;
    };
    const Case cases[] = {
        {at("a"), at("a"), 1},
        {at("a"), at("a_bind"), 1},          // a bind shows its origin's file system
        {at("sub_bind"), at("a"), 1},        // also one of a directory inside it
        {at("a"), at("a_again"), 0},         // two tmpfs, though of one source word
        {at("a"), at("b"), 0},
        {at("a"), at("ramfs_a"), 0},
        {at("with space"), at("a"), 1},      // the table's octal escapes decoded
        {at("stacked"), at("b"), 1},         // the last line for a mount point wins
        {at("stacked"), at("a_again"), 0},
        {at("a") + "/", at("a"), 0},         // written otherwise than the table
        {at("plain"), at("plain"), 0},       // not a mount point
        {at("a"), at("plain"), 0},
        {at("missing"), at("a"), 0},
    };
    for (const Case &c : cases)
        EXPECT_EQ(path_is_mount_bind(c.first.c_str(), c.second.c_str()), c.expected)
            << c.first << " vs " << c.second;
}

TEST(MountBindArguments, RefusesNullAndEmptyPaths)
{
    EXPECT_EQ(path_is_mount_bind(nullptr, "/"), -1);
    EXPECT_EQ(path_is_mount_bind("/", nullptr), -1);
    EXPECT_EQ(path_is_mount_bind("", "/"), -1);
    EXPECT_EQ(path_is_mount_bind("/", ""), -1);
}

TEST(MountBindArguments, AnUnreadableMountTableGivesMinusOne)
{
    QUELT_REQUIRE_MOUNTS();
    MountSandbox sandbox;
    makeDir(sandbox.path("root")); // no /proc inside
    const std::string out = quelt_test::runInChroot(sandbox.path("root"), [] {
        return std::to_string(path_is_mount_bind("/", "/"));
    });
    EXPECT_EQ(out, "-1");
}

struct AbsoluteCase {
    const char *path; // relative to the tree, which is the working directory
    const char *expected; // relative to the tree; nullptr for NULL
};

class AbsolutePath : public PathTree, public testing::WithParamInterface<AbsoluteCase> {};

TEST_P(AbsolutePath, ResolvesEverythingButAFinalLink)
{
    const AbsoluteCase &c = GetParam();
    WorkingDirectory cwd(top);
    const std::optional<std::string> result = takeString(get_absolute_path(c.path));
    if (c.expected == nullptr)
        EXPECT_EQ(result, std::nullopt);
    else
        EXPECT_EQ(result, top + c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Paths, AbsolutePath,
    testing::Values(AbsoluteCase{"dir", "/dir"}, AbsoluteCase{"dir/", "/dir"},
                    AbsoluteCase{"./dir/../dir//", "/dir"}, AbsoluteCase{"file", "/file"},
                    AbsoluteCase{"dirlink", "/dirlink"},     // a bare link name
                    AbsoluteCase{"dangling", "/dangling"},   // the target may be missing
                    AbsoluteCase{"dir/inner", "/dir/inner"}, // the link is not followed
                    AbsoluteCase{"dirlink/inner", "/dir/inner"}, // the directory part is
                    AbsoluteCase{"dirlink/", "/dir"},  // a trailing '/' follows the link
                    AbsoluteCase{"missing", nullptr}, AbsoluteCase{"file/", nullptr},
                    AbsoluteCase{nullptr, nullptr}));

TEST_F(PathTree, AbsolutePathThatWouldBeCutIsRefused)
{
    const std::string name(20, 'l');
    const std::string deep = makeDirOfLength(top, 4090);
    WorkingDirectory cwd(deep);
    makeSymlink("target", name); // its absolute path is too long to be named
    errno = 0;
    EXPECT_EQ(takeString(get_absolute_path(name.c_str())), std::nullopt);
    EXPECT_EQ(errno, ENAMETOOLONG);
    EXPECT_EQ(takeString(get_absolute_path(("./" + name).c_str())), std::nullopt);
    // What fits is still given whole.
    EXPECT_EQ(takeString(get_absolute_path(".")), deep);
    unlink(name.c_str()); // the sandbox removes by full paths
}

// The root directory and the links right below it, inside a small chroot.
TEST(RootDirectory, AbsolutePathsOfTheRootAndOfLinksInIt)
{
    QUELT_REQUIRE_MOUNTS();
    MountSandbox sandbox;
    const std::string root = sandbox.path("root");
    makeDir(root);
    makeDir(root + "/d");
    makeSymlink("d", root + "/lnk");
    const Report report = parseReport(quelt_test::runInChroot(root, [] {
        std::string out;
        for (const char *path : {"/", "//", "/lnk", "/./lnk", "lnk", "/d/", "/lnk/"})
            addToReport(out, path, takeString(get_absolute_path(path)).value_or("NULL"));
        return out;
    }));
    const Report expected = {{"/", {"/"}},       {"//", {"/"}},     {"/lnk", {"/lnk"}},
                             {"/./lnk", {"/lnk"}}, {"lnk", {"/lnk"}}, {"/d/", {"/d"}},
                             {"/lnk/", {"/d"}}};
    EXPECT_EQ(report, expected);
}

} // namespace
