// Every refusal of the file utilities sets errno to what it refused, also
// those that make no system call, and the removal vetoed by a directory
// that must stay; an empty listing is told from a failed one by errno 0.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <unistd.h>

#include "fileutil_support.h"
#include "mount_sandbox.h"
#include "quelt_core.h"

namespace {

using namespace fileutil_test;
using quelt_test::MountSandbox;

// A pointer result as 1 (released) or 0 for NULL.
long given(void *result)
{
    std::free(result);
    return result != nullptr ? 1 : 0;
}

long listed(char **paths, int count)
{
    takeList(paths, count);
    return paths != nullptr ? 1 : 0;
}

struct Refusal {
    const char *call;
    std::function<long()> run;
    long result;
    int error;
};

// In a child chrooted at a directory of the sandbox: what a faulty
// removal of "/" would empty is that directory.
TEST(FailureErrno, EachRefusalSetsItsOwnErrno)
{
    MountSandbox sandbox;
    const std::string root = sandbox.path("root");
    MountSandbox::writeFile(root + "/f", "x");
    MountSandbox::makeDirs(root + "/a/src");
    MountSandbox::makeDirs(root + "/x..y");
    MountSandbox::makeDirs(root + "/empty");
    MountSandbox::makeDirs(root + "/busy/inner");
    makeSymlink("f", root + "/link");
    int count = 0;
    const Refusal refusals[] = {
        {"path_is_exist(NULL)", [] { return long(path_is_exist(nullptr)); }, -1, EINVAL},
        {"path_is_dir(NULL)", [] { return long(path_is_dir(nullptr)); }, 0, EINVAL},
        {"path_is_same(NULL, /)", [] { return long(path_is_same(nullptr, "/")); }, -1, EINVAL},
        {"path_is_mount_bind(\"\", /)", [] { return long(path_is_mount_bind("", "/")); }, -1,
         EINVAL},
        {"get_absolute_path(NULL)", [] { return given(get_absolute_path(nullptr)); }, 0, EINVAL},
        {"get_file_list_from_dir(NULL)",
         [&] { return listed(get_file_list_from_dir(nullptr, &count), count); }, 0, EINVAL},
        {"get_file_list_from_dir(/x..y)",
         [&] { return listed(get_file_list_from_dir("/x..y", &count), count); }, 0, EINVAL},
        {"get_file_list_from_dir(/link)",
         [&] { return listed(get_file_list_from_dir("/link", &count), count); }, 0, ELOOP},
        {"get_path_list_from_dir(NULL)",
         [&] { return listed(get_path_list_from_dir(nullptr, &count), count); }, 0, EINVAL},
        {"get_dir_list(/a, NULL)", [] { return listed(get_dir_list("/a", nullptr), 0); }, 0,
         EINVAL},
        {"get_dir_list(/empty)", [&] { return listed(get_dir_list("/empty", &count), count); }, 0,
         0},
        {"remove_dir(NULL)", [] { return long(remove_dir(nullptr)); }, -1, EINVAL},
        {"remove_dir(/a/../a)", [] { return long(remove_dir("/a/../a")); }, -1, EINVAL},
        {"remove_dir(/link)", [] { return long(remove_dir("/link")); }, -1, ELOOP},
        {"remove_dir(/)", [] { return long(remove_dir("/")); }, -1, EBUSY},
        {"remove_dir(/a/.)", [] { return long(remove_dir("/a/.")); }, -1, EINVAL},
        {"remove_dir(/busy), the working directory",
         [] { return long(chdir("/busy/inner") == 0 ? remove_dir("/busy") : -9); }, -1, EBUSY},
        {"copy_file(NULL, /out)", [] { return long(copy_file(nullptr, "/out")); }, -1, EINVAL},
        {"copy_file(/f, /a/../out)", [] { return long(copy_file("/f", "/a/../out")); }, -1,
         EINVAL},
        {"copy_file(/link, /out)", [] { return long(copy_file("/link", "/out")); }, -1, ELOOP},
        {"copy_file(/f, /f)", [] { return long(copy_file("/f", "/f")); }, -1, EINVAL},
        {"copy_dir(NULL, /a)", [] { return long(copy_dir(nullptr, "/a")); }, -1, EINVAL},
        {"copy_dir(/a, /a)", [] { return long(copy_dir("/a", "/a")); }, -1, EINVAL},
        {"copy_dir(src, /empty)", [] { return long(chdir("/a") == 0 ? copy_dir("src", "/empty")
                                                                     : -9); },
         -1, EINVAL},
        {"copy_dir(/x..y, /empty)", [] { return long(copy_dir("/x..y", "/empty")); }, -1, EINVAL},
        {"strrpc(NULL, a, b)", [] { return given(strrpc(nullptr, "a", "b")); }, 0, EINVAL},
        {"strrpc(abc, \"\", b)", [] { return given(strrpc("abc", "", "b")); }, 0, EINVAL},
    };
    const std::string out = quelt_test::runInChroot(root, [&] {
        std::string results;
        for (const Refusal &r : refusals) {
            errno = EOWNERDEAD; // no call sets this one
            const long result = r.run();
            const int error = errno;
            results += std::string(r.call) + " " + std::to_string(result) + " " +
                       std::strerror(error) + "\n";
        }
        return results;
    });
    std::string expected;
    for (const Refusal &r : refusals)
        expected += std::string(r.call) + " " + std::to_string(r.result) + " " +
                    std::strerror(r.error) + "\n";
    EXPECT_EQ(out, expected);
    EXPECT_TRUE(exists(root + "/busy/inner"));
    EXPECT_TRUE(exists(root + "/f"));
    EXPECT_FALSE(exists(root + "/a/a"));
    EXPECT_FALSE(exists(root + "/out"));
}

} // namespace
