// Every file utility on the smallest thread stack a thread may have
// (16 KiB): none keeps a large buffer on the stack.
#include <gtest/gtest.h>

#include <string>

#include "fileutil_support.h"
#include "mount_sandbox.h"
#include "quelt_core.h"

namespace {

using namespace fileutil_test;
using quelt_test::MountSandbox;

TEST(SmallStack, EveryFileUtilityRunsOnASixteenKibibyteStack)
{
    MountSandbox sandbox;
    MountSandbox::writeFile(sandbox.path("t/sub/f"), "x");
    makeSymlink("sub", sandbox.path("t/link"));
    makeDir(sandbox.path("dst"));
    const std::string top = sandbox.path("t");
    const std::string out = runOnSmallStack(16 * 1024, [&] {
        std::string results;
        const auto note = [&](const char *what, bool ok) {
            results += std::string(what) + (ok ? " ok\n" : " failed\n");
        };
        note("get_absolute_path", takeString(get_absolute_path((top + "/sub/f").c_str())) ==
                                      top + "/sub/f");
        note("get_absolute_path of a link",
             takeString(get_absolute_path((top + "/link").c_str())) == top + "/link");
        note("get_file_list_from_dir", listing(get_file_list_from_dir, top).size() == 2);
        note("get_path_list_from_dir", listing(get_path_list_from_dir, top).size() == 4);
        note("get_dir_list", listing(get_dir_list, top).size() == 2);
        note("copy_file", copy_file((top + "/sub/f").c_str(), (top + "/g").c_str()) == 0);
        note("copy_dir", copy_dir(top.c_str(), sandbox.path("dst").c_str()) == 0);
        note("remove_dir", remove_dir(top.c_str()) == 0);
        return results;
    });
    EXPECT_EQ(out, "get_absolute_path ok\nget_absolute_path of a link ok\n"
                   "get_file_list_from_dir ok\nget_path_list_from_dir ok\nget_dir_list ok\n"
                   "copy_file ok\ncopy_dir ok\nremove_dir ok\n");
}

} // namespace
