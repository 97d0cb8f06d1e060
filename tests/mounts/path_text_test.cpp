/*
 * Checks the text helpers that prepare paths for the mount code. trim and trimTrailingSlash work
 * on the characters alone and run through tables of input and expected text. canonicalizePath asks
 * the file system, so its tests create directories, links and files in a sandbox first; what it
 * cannot resolve it must give back unchanged.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "mount_sandbox.h"
#include "working_directory.h"
#include "base/path_text.h"

namespace {

struct TextCase {
    std::string input;
    std::string expected;
};

class TrimTest : public testing::TestWithParam<TextCase> {};

TEST_P(TrimTest, RemovesOnlySpacesAndTabsAtTheEnds)
{
    EXPECT_EQ(trim(GetParam().input), GetParam().expected);
}

// Trimming stops at the first character that is neither space nor tab: " \nx\n " loses its outer
// blanks but keeps both newlines.
INSTANTIATE_TEST_SUITE_P(Cases, TrimTest,
                         testing::Values(TextCase{"\t a b \t", "a b"},
                                         TextCase{"   ", ""},
                                         TextCase{"\t\t", ""},
                                         TextCase{"", ""},
                                         TextCase{"x\r", "x\r"},
                                         TextCase{" \nx\n ", "\nx\n"},
                                         TextCase{"\v x \f", "\v x \f"},
                                         TextCase{"plain", "plain"}));

class TrimTrailingSlashTest : public testing::TestWithParam<TextCase> {};

TEST_P(TrimTrailingSlashTest, KeepsAtLeastOneCharacter)
{
    EXPECT_EQ(trimTrailingSlash(GetParam().input), GetParam().expected);
}

// Slashes go from the end until another character or a single one is left, so "///" becomes "/".
// Nothing inside is normalized: "//" and "/./.." stay.
INSTANTIATE_TEST_SUITE_P(Cases, TrimTrailingSlashTest,
                         testing::Values(TextCase{"/", "/"},
                                         TextCase{"//", "/"},
                                         TextCase{"///", "/"},
                                         TextCase{"/var/", "/var"},
                                         TextCase{"/var//", "/var"},
                                         TextCase{"a/", "a"},
                                         TextCase{"", ""},
                                         TextCase{"/a//b/", "/a//b"},
                                         TextCase{" /a/./../", " /a/./.."}));

class CanonicalizePathTest : public testing::Test {
protected:
    // GoogleTest builds a new fixture for each test, so no test sees another's files.
    quelt_test::MountSandbox sandbox;
};

TEST_F(CanonicalizePathTest, ResolvesExistingPathsAndHandsBackTheRest)
{
    // The expectations below hold only if top is itself free of links, since resolving would
    // replace those too.
    const std::string top = sandbox.top();
    quelt_test::MountSandbox::makeDirs(top + "/a/b");
    ASSERT_EQ(symlink((top + "/a/b").c_str(), (top + "/link").c_str()), 0);

    EXPECT_EQ(canonicalizePath(""), "");
    EXPECT_EQ(canonicalizePath(top + "/missing/x"), top + "/missing/x");
    EXPECT_EQ(canonicalizePath(top + "/a/../a/b/"), top + "/a/b");
    EXPECT_EQ(canonicalizePath(top + "//a///b"), top + "/a/b");
    EXPECT_EQ(canonicalizePath(top + "/link"), top + "/a/b");
    // Relies on the host's /var and /etc being real directories: were /var a link, ".." would lead
    // to the parent of its target.
    EXPECT_EQ(canonicalizePath("/var/../etc/"), "/etc");
}

TEST_F(CanonicalizePathTest, FileFollowedBySlashIsGivenBackUnchanged)
{
    const std::string file = sandbox.path("file");
    quelt_test::MountSandbox::writeFile(file, "x");
    // A trailing slash demands a directory, so a regular file cannot be resolved this way. The
    // slash stays in the result.
    EXPECT_EQ(canonicalizePath(file + "/"), file + "/");
}

TEST_F(CanonicalizePathTest, BlockDeviceFollowedBySlashIsGivenBackUnchanged)
{
    QUELT_REQUIRE_MOUNTS();
    const std::string device = sandbox.addDisk();
    // The slash has to be dropped afterwards by the caller, as plainMountsFromTable does with
    // trimTrailingSlash.
    EXPECT_EQ(canonicalizePath(device + "/"), device + "/");
}

TEST_F(CanonicalizePathTest, RelativePathResolvesAgainstCurrentDirectory)
{
    quelt_test::MountSandbox::makeDirs(sandbox.path("rel/dir"));
    // Held in a named object, because a temporary would already be destroyed before the next line
    // resolves the path.
    const quelt_test::WorkingDirectory atTop(sandbox.top());
    EXPECT_EQ(canonicalizePath("rel/dir/"), sandbox.path("rel/dir"));
}

} // namespace
