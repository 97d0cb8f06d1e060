// Every file utility on the smallest thread stack a thread may have
// (16 KiB): none keeps a large buffer on the stack.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <unistd.h>

#include "fileutil_support.h"
#include "mount_sandbox.h"
#include "quelt_core.h"

namespace {

using namespace fileutil_test;
using quelt_test::MountSandbox;

TEST(SmallStack, EveryFileUtilityRunsOnASixteenKibibyteStack)
{
    MountSandbox sandbox;
    // The tree holds a nested file and a link to a directory, so the listings below have both a
    // subdirectory to enter and a link to classify.
    MountSandbox::writeFile(sandbox.path("t/sub/f"), "x");
    makeSymlink("sub", sandbox.path("t/link"));
    makeDir(sandbox.path("dst"));
    const std::string top = sandbox.path("t");
    const std::string out = runOnSmallStack(16 * 1024, [&] {
        std::string results;
        // Collects one line per call instead of asserting inside the body; the whole report is
        // compared once the small stack is done with, and a mismatch names the utility.
        const auto note = [&](const char *what, bool ok) {
            results += std::string(what) + (ok ? " ok\n" : " failed\n");
        };
        note("get_absolute_path", takeString(get_absolute_path((top + "/sub/f").c_str())) ==
                                      top + "/sub/f");
        // The expected path still ends in "/link": the link is made absolute but not followed to
        // "sub".
        note("get_absolute_path of a link",
             takeString(get_absolute_path((top + "/link").c_str())) == top + "/link");
        // The listings must run before copy_file, which adds t/g: with that extra file the counts
        // of 2 and 4 would no longer hold.
        note("get_file_list_from_dir", listing(get_file_list_from_dir, top).size() == 2);
        note("get_path_list_from_dir", listing(get_path_list_from_dir, top).size() == 4);
        note("get_dir_list", listing(get_dir_list, top).size() == 2);
        note("copy_file", copy_file((top + "/sub/f").c_str(), (top + "/g").c_str()) == 0);
        note("copy_dir", copy_dir(top.c_str(), sandbox.path("dst").c_str()) == 0);
        // Comes last because it takes away the tree that every earlier call reads.
        note("remove_dir", remove_dir(top.c_str()) == 0);
        return results;
    });
    EXPECT_EQ(out, "get_absolute_path ok\nget_absolute_path of a link ok\n"
                   "get_file_list_from_dir ok\nget_path_list_from_dir ok\nget_dir_list ok\n"
                   "copy_file ok\ncopy_dir ok\nremove_dir ok\n");
}

// Every message the utilities print, each from its own call on the
// smallest stack: standard error goes to a file of the test's.
TEST(SmallStack, EveryPrintedFailureFitsASixteenKibibyteStack)
{
    MountSandbox sandbox;
    makeFifo(sandbox.path("pipe"));
    MountSandbox::makeDirs(sandbox.path("t/sub"));
    makeFifo(sandbox.path("t/sub/pipe"));
    MountSandbox::writeFile(sandbox.path("t/f"), "x");
    MountSandbox::writeFile(sandbox.path("file"), "x");
    makeDir(sandbox.path("dst"));
    makeDir(sandbox.path("dst2"));
    const std::string log = sandbox.path("stderr.log");
    const auto at = [&](const char *relative) { return sandbox.path(relative); };
    const std::string out = runOnSmallStack(16 * 1024, [&] {
        const int fd = open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
        // Descriptor 2 now refers to the log, so it stays open after fd is closed.
        if (fd < 0 || dup2(fd, STDERR_FILENO) < 0)
            return std::string("no stderr");
        close(fd);
        std::string results;
        results += std::to_string(remove_dir(at("pipe").c_str())) + " ";
        results += std::to_string(copy_dir(at("t").c_str(), at("dst").c_str())) + " ";
        // Must follow the copy, which needs t as its source. Both walks meet t/sub/pipe, and each
        // prints one line for it.
        results += std::to_string(remove_dir(at("t").c_str())) + " ";
        // "file" is a regular file, so looking up "file/x" fails with ENOTDIR; so does opening
        // "file" as a directory in the next call.
        results += std::to_string(remove_dir(at("file/x").c_str())) + " ";
        results += std::to_string(copy_dir(at("file").c_str(), at("dst2").c_str()));
        return results;
    });
    // A pipe is reported but still gives 0; an unusable top path gives -2.
    EXPECT_EQ(out, "0 0 0 -2 -2");
    // What errno describes after "unknow file type!" is whatever the last
    // call left; the lines are whole either way.
    std::string text = readFile(log);
    for (int i = 0; i < 3; ++i) {
        // rfind with position 0 tests the prefix only. Were the newline missing, npos + 1 would
        // wrap to 0 and erase nothing, and the final comparison would fail.
        ASSERT_EQ(text.rfind("unknow file type!: ", 0), 0u) << text;
        text.erase(0, text.find('\n') + 1);
    }
    EXPECT_EQ(text, "get directory stat error: " + std::string(std::strerror(ENOTDIR)) +
                        "\nopendir error: " + std::strerror(ENOTDIR) + "\n");
}

} // namespace
