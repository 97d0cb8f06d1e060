// What the file utilities ask of the C library: the path listing resolves
// its top once, however deep the tree, and the copy's descriptors are closed
// on exec and blocking by the time they carry the data.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "call_watch.h"
#include "fileutil_support.h"
#include "mount_sandbox.h"
#include "quelt_core.h"

namespace {

using namespace fileutil_test;
using quelt_test::MountSandbox;

TEST(CallWatch, PathListingResolvesOnlyItsTop)
{
    MountSandbox sandbox;
    std::vector<std::string> chain;
    std::string dir = sandbox.path("top");
    MountSandbox::makeDirs(dir);
    for (int level = 0; level < 40; ++level) {
        dir += "/d";
        chain.push_back(dir);
    }
    MountSandbox::makeDirs(dir);
    MountSandbox::writeFile(dir + "/f", "x");
    MountSandbox::writeFile(sandbox.path("top/g"), "x");
    makeSymlink(sandbox.path("top"), sandbox.path("link"));

    std::vector<std::string> wanted{dir + "/f"};
    wanted.insert(wanted.end(), chain.begin(), chain.end());
    for (const std::string &top : {sandbox.path("top"), sandbox.path("link")}) {
        SCOPED_TRACE(top);
        resetCallWatch();
        int count = 0;
        char **paths = get_path_list_from_dir(top.c_str(), &count);
        const unsigned resolutions = realpathCalls();
        std::vector<std::string> got = takeList(paths, count);
        // Through the link, the files right in its target and the link
        // itself keep the link's name; the directories below are named by
        // their resolved paths.
        std::vector<std::string> want = wanted;
        want.push_back(top + "/g");
        want.push_back(top);
        std::sort(got.begin(), got.end());
        std::sort(want.begin(), want.end());
        EXPECT_EQ(got, want);
        EXPECT_LE(resolutions, 2u);
    }
}

// The descriptors the copy reads and writes.
TEST(CallWatch, CopyDescriptorsAreClosedOnExecAndBlocking)
{
    MountSandbox sandbox;
    MountSandbox::writeFile(sandbox.path("src"), "data");
    resetCallWatch();
    ASSERT_EQ(copy_file(sandbox.path("src").c_str(), sandbox.path("dst").c_str()), 0);
    const std::vector<StreamDescriptor> streams = positionedDescriptors();
    ASSERT_EQ(streams.size(), 2u);
    for (const StreamDescriptor &stream : streams) {
        EXPECT_TRUE(stream.closeOnExec);
        EXPECT_FALSE(stream.nonBlocking);
    }
}

} // namespace
