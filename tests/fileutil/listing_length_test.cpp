// Listings near the length limit: an entry whose path would not fit fails
// the whole listing. Cut short, two entries would come back as one text
// that names neither of them; left out, the entry would be hidden from a
// caller that scans the tree.
#include <cerrno>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <set>
#include <string>
#include <vector>

#include "fileutil_support.h"
#include "mount_sandbox.h"
#include "quelt_core.h"

namespace {

using namespace fileutil_test;
using quelt_test::MountSandbox;

using Listing = char **(*)(const char *, int *);

TEST(ListingLength, APathThatDoesNotFitFailsTheWholeListing)
{
    MountSandbox sandbox;
    // Entries of 4092 characters fit; one of 4101 does not, nor a file
    // some 4,230 characters deep.
    makeDir(sandbox.path("top"));
    const std::string dir = makeDirOfLength(sandbox.path("top"), 4090);
    const int fd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    for (const char *name : {"s", "long-name1"})
        close(openat(fd, name, O_WRONLY | O_CREAT | O_CLOEXEC, 0644));
    makeDir(sandbox.path("deep"));
    const size_t deepest = makeDeepTree(sandbox.path("deep"), 20, 210);
    ASSERT_GT(deepest, 4200u);
    ASSERT_LT(deepest, 4300u);
    const struct {
        const char *name;
        Listing list;
        std::string path;
    } cases[] = {
        {"get_file_list_from_dir", get_file_list_from_dir, sandbox.path("top")},
        {"get_path_list_from_dir", get_path_list_from_dir, sandbox.path("top")},
        {"get_dir_list", get_dir_list, dir},
        {"get_file_list_from_dir, deep", get_file_list_from_dir, sandbox.path("deep")},
        {"get_path_list_from_dir, deep", get_path_list_from_dir, sandbox.path("deep")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        int count = 9;
        errno = 0;
        char **paths = c.list(c.path.c_str(), &count);
        EXPECT_EQ(errno, ENAMETOOLONG);
        EXPECT_EQ(count, 9);
        EXPECT_TRUE(paths == nullptr);
        EXPECT_EQ(takeList(paths, paths ? count : 0).size(), 0u);
    }
    // Once every path fits, each is listed whole.
    ASSERT_EQ(unlinkat(fd, "long-name1", 0), 0);
    close(fd);
    for (const auto &c : cases) {
        if (c.path != dir && c.path != sandbox.path("top"))
            continue;
        SCOPED_TRACE(c.name);
        const std::vector<std::string> paths = listing(c.list, c.path);
        EXPECT_EQ(std::set<std::string>(paths.begin(), paths.end()).size(), paths.size());
        bool shortOne = false;
        for (const std::string &path : paths) {
            EXPECT_LE(path.size(), 4096u);
            shortOne = shortOne || path == dir + "/s";
        }
        EXPECT_TRUE(shortOne);
    }
    // The sandbox's own clean-up goes by paths, which these pass.
    EXPECT_EQ(remove_dir(sandbox.path("top").c_str()), 0);
    EXPECT_EQ(remove_dir(sandbox.path("deep").c_str()), 0);
}

// The deepest tree whose paths still fit, listed on a thread of 256 KiB of
// stack: a listing that recursed per level would overflow it.
TEST(ListingLength, TheDeepestTreeThatFitsIsListedOnASmallStack)
{
    MountSandbox sandbox;
    const std::string top = sandbox.path("deep");
    makeDir(top);
    const unsigned levels = static_cast<unsigned>((4096 - top.size() - 5) / 2);
    ASSERT_LE(makeDeepTree(top, levels, 1), 4096u);
    const std::string out = runOnSmallStack(256 * 1024, [&] {
        const std::vector<std::string> files = listing(get_file_list_from_dir, top);
        const std::vector<std::string> paths = listing(get_path_list_from_dir, top);
        return std::to_string(files.size()) + " " + std::to_string(paths.size()) + " " +
               (paths.empty() ? "" : paths.back());
    });
    EXPECT_EQ(out, "1 " + std::to_string(levels + 2) + " " + top);
    EXPECT_EQ(remove_dir(top.c_str()), 0);
}

} // namespace
