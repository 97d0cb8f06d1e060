// Directory trees deeper than 200 levels, some with paths far longer than
// any system call takes: the listings and the removal walk them to the end
// and crash on none of them.
#include <gtest/gtest.h>

#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "c_results.h"
#include "mount_sandbox.h"
#include "quelt_core.h"

namespace {

using quelt_test::listing;

// levels nested directories named `name` below top, each holding a file f,
// made relative to descriptors so that their paths may pass PATH_MAX.
void makeDeepTree(const std::string &top, unsigned levels, const std::string &name)
{
    quelt_test::TempDir::makeDirs(top);
    int dir = open(top.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(dir, 0);
    for (unsigned i = 0; i < levels; ++i) {
        const int file = openat(dir, "f", O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
        ASSERT_GE(file, 0);
        close(file);
        ASSERT_EQ(mkdirat(dir, name.c_str(), 0755), 0);
        const int next = openat(dir, name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        close(dir);
        ASSERT_GE(next, 0);
        dir = next;
    }
    close(dir);
}

bool isOfType(const std::string &path, mode_t type)
{
    struct stat st;
    return lstat(path.c_str(), &st) == 0 && (st.st_mode & S_IFMT) == type;
}

class HostileTreeTest : public testing::Test {
protected:
    quelt_test::TempDir dir;  // a temporary directory; nothing is mounted
    const std::string top = dir.path("top");
};

TEST_F(HostileTreeTest, ListsAndRemovesATree250LevelsDeep)
{
    makeDeepTree(top, 250, "d");
    const std::vector<std::string> files = listing(get_file_list_from_dir, top);
    ASSERT_EQ(files.size(), 250u);
    std::string deepest = top;
    for (int i = 0; i < 249; ++i)
        deepest += "/d";
    EXPECT_EQ(files.back(), deepest + "/f");
    for (const std::string &file : files)
        EXPECT_TRUE(isOfType(file, S_IFREG)) << file;

    const std::vector<std::string> paths = listing(get_path_list_from_dir, top);
    ASSERT_EQ(paths.size(), 250u + 250u + 1u);
    // Post-order: the deepest directory first of all directories, the top last.
    EXPECT_EQ(paths.back(), top);
    EXPECT_EQ(paths[paths.size() - 2], top + "/d");

    EXPECT_EQ(listing(get_dir_list, top).size(), 2u);

    EXPECT_EQ(remove_dir(top.c_str()), 0);
    EXPECT_NE(access(top.c_str(), F_OK), 0);
}

// 250 levels of 40-character names: paths of some 10,000 bytes. A path
// longer than 4096 characters cannot be listed, neither cut (a cut path
// names nothing, or another object) nor left out (which would hide it):
// the listing fails whole. The removal, which names nothing, removes it all.
TEST_F(HostileTreeTest, ListingOfATreeWithPathsBeyondPathMaxFailsWhole)
{
    const std::string name(40, 'n');
    makeDeepTree(top, 250, name);
    for (const auto list : {get_file_list_from_dir, get_path_list_from_dir}) {
        int count = 3;
        errno = 0;
        EXPECT_EQ(list(top.c_str(), &count), nullptr);
        EXPECT_EQ(errno, ENAMETOOLONG);
        EXPECT_EQ(count, 3);
    }
    EXPECT_EQ(remove_dir(top.c_str()), 0);
    EXPECT_NE(access(top.c_str(), F_OK), 0);
}

} // namespace
