// The reader on the real mount table of the test process, with mounts made
// for the test in its private mount namespace.
#include <gtest/gtest.h>

#include <map>

#include "log_capture.h"
#include "mount_sandbox.h"
#include "mounts/mount_info.h"

namespace {

using quelt_test::MountSandbox;
using SortedMap = std::map<std::string, std::string>;

// Sorted through a std::map, since the order of a PathMap is not fixed and the text is compared
// whole. An empty map gives an empty text.
std::string linesOf(const PathMap &map)
{
    std::string text;
    for (const auto &[key, value] : SortedMap(map.begin(), map.end()))
        text += key + " -> " + value + "\n";
    return text;
}

// Counts top itself as below top. The slash in the comparison keeps /devices from passing for
// something below /dev.
bool isBelow(const std::string &path, const std::string &top)
{
    return path == top || path.compare(0, top.size() + 1, top + "/") == 0;
}

TEST(ProcessMountInfoTest, ImageBasedSystemMapsRootAndVarIntoTheSysroot)
{
    QUELT_REQUIRE_MOUNTS();
    MountSandbox sandbox;
    const quelt_test::ChrootImageLayout layout(sandbox);
    // Neither this disk nor the tmpfs shows a part of something mounted elsewhere, so neither may
    // appear in the result.
    sandbox.mount(sandbox.addDisk(), layout.outside("/boot"), "ext4");
    sandbox.mount("tmpfs", layout.outside("/tmp"), "tmpfs");

    const std::string seen = quelt_test::runInChroot(layout.root, [] {
        quelt_test::clearLog();
        PathMap mounts = processMountInfo();
        // /dev is the host's, bound in; whatever it is, it is not ours.
        for (auto it = mounts.begin(); it != mounts.end();)
            it = isBelow(it->first, "/dev") ? mounts.erase(it) : std::next(it);
        // The transcript is appended so that a logged message also breaks the comparison: the
        // expected text holds the two mappings and nothing else.
        return linesOf(mounts) + quelt_test::logTranscript();
    });
    EXPECT_EQ(seen,
              "/ -> /sysroot/ostree/deploy/os/deploy/abc.0\n"
              "/var -> /sysroot/ostree/deploy/os/var\n");
}

TEST(ProcessMountInfoTest, DeviceMountedTwiceMapsTheFirstMountPointOntoTheLast)
{
    QUELT_REQUIRE_MOUNTS();
    MountSandbox sandbox;
    const quelt_test::HostImageLayout layout(sandbox);

    // The table also lists the host's own mounts, so only keys below the sandbox are kept; these
    // are then compared as a whole, and a surplus entry fails too.
    SortedMap ours;
    for (const auto &[key, value] : processMountInfo())
        if (isBelow(key, sandbox.top()))
            ours[key] = value;
    EXPECT_EQ(ours, (SortedMap{{layout.var, layout.deployVar}, {layout.data, layout.srvData}}));
}

TEST(ProcessMountInfoTest, UnreadableMountTableIsLoggedAndGivesNothing)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root for a chroot without /proc";
    MountSandbox sandbox;
    MountSandbox::makeDirs(sandbox.path("empty"));
    // The new root is an empty directory, so /proc/self/mountinfo does not exist there and reading
    // it fails.
    const std::string seen = quelt_test::runInChroot(sandbox.path("empty"), [] {
        quelt_test::clearLog();
        // The reader has to run before the log records are collected, as its call is what produces
        // them.
        std::string text = std::to_string(processMountInfo().size()) + "\n";
        for (const quelt_test::LogRecord &r : quelt_test::logRecords())
            text += std::to_string(r.level) + "|" + std::to_string(r.module) + "|" +
                    (r.reservedNull ? "0" : "set") + "|" + r.function + "|" + r.message + "\n";
        return text;
    });
    // The first line is the number of mappings, the second the single log record: level, module, 0
    // for a null reserved pointer, function and message. A second record would add a line and
    // fail.
    EXPECT_EQ(seen, "0\n3|3|0|processMountInfo|Unable to parse /proc/self/mountinfo\n");
}

} // namespace
