// Normalization on a booted image-based system: the disk's mount is shared
// and the root, /sysroot and /var are binds of it, so every mount below /
// shows a second time below the deployment as /sysroot shows it (a
// propagated copy), and mounts made after boot are copied the same way.
// Each test runs in every layout that comes up booted (the plain one and
// each variant: a subvolume, a private /dev, a second disk, ...), with "/"
// as the working directory and with one that holds directories named like
// mount sources (tmpfs, overlay, proc, ...).
#include <gtest/gtest.h>

#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <functional>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>
#include <tuple>
#include <vector>

#include "call_budget.h"
#include "image_boots.h"
#include "listed_mounts.h"
#include "mount_sandbox.h"
#include "normalize_calls.h"

namespace {

using quelt_test::MountSandbox;
using Paths = std::vector<std::string>;

const std::string kDeployment = "/sysroot/ostree/deploy/os/deploy/abc.0";
const std::string kDeployVar = "/sysroot/ostree/deploy/os/var";
const char *const kSourceNames[] = {"tmpfs", "overlay", "proc", "devtmpfs", "sysfs", "none"};

// Inside the chroot: "path -> answer" lines, by single calls or one batch.
std::string singleAnswers(const Paths &paths)
{
    quelt_test::refillCallBudget();
    std::string lines;
    for (const std::string &path : paths)
        lines += path + " -> " + quelt_test::normalizePath(path.c_str()).value_or("(refused)") +
                 "\n";
    return lines;
}

std::string batchAnswers(const Paths &paths)
{
    quelt_test::refillCallBudget();
    const std::optional<Paths> results =
        quelt_test::normalizeBatch(quelt_test::BatchEntries(paths.begin(), paths.end()));
    if (!results)
        return "(batch refused)\n";
    std::string lines;
    for (size_t i = 0; i < paths.size(); ++i)
        lines += paths[i] + " -> " + (*results)[i] + "\n";
    return lines;
}

// The answers that hold "//" when their path did not: one line each.
std::string doubledSlashes(const std::string &answers)
{
    std::istringstream lines(answers);
    std::string line, found;
    while (std::getline(lines, line)) {
        const size_t arrow = line.find(" -> ");
        if (line.find("//", arrow) != std::string::npos &&
            line.substr(0, arrow).find("//") == std::string::npos)
            found += line + "\n";
    }
    return found;
}

std::string foldedVarAlias(const std::string &path)
{
    for (const char *alias : {"/var/tmp/", "/var/opt/", "/var/srv/", "/var/mnt/"})
        if (path.rfind(alias, 0) == 0)
            return path.substr(4);
    return path;
}

class BootedSystemTest
    : public testing::TestWithParam<quelt_test::LayoutAndDirectory> {
protected:
    void SetUp() override
    {
        QUELT_REQUIRE_MOUNTS();
        sandbox = std::make_unique<MountSandbox>();
        layout = std::make_unique<quelt_test::ChrootImageLayout>(*sandbox,
                                                                 std::get<0>(GetParam()));
        quelt_test::addToolsOverlay(*sandbox, *layout);
        MountSandbox::writeFile(layout->outside("/ostree/pkgs/system-ovl.conf"),
                                quelt_test::kToolsOverlayConfig);
        for (const char *name : kSourceNames)
            MountSandbox::writeFile(layout->outside("/work/") + name + "/secret", "x\n");
    }

    // The answer that stays below /sysroot where nothing else shows it: with
    // the disk mounted a second time, whole, at /mnt/sys, it shows there.
    std::string onTheDisk(const std::string &answers) const
    {
        if (std::get<0>(GetParam()).variant != quelt_test::ImageVariant::DiskTwice)
            return answers;
        std::string moved = answers;
        for (size_t at = moved.find("-> /sysroot/"); at != std::string::npos;
             at = moved.find("-> /sysroot/", at + 1))
            moved.replace(at + 3, 8, "/mnt/sys");
        return moved;
    }

    // Runs body in the chroot, in the working directory of the test.
    std::string inChroot(const std::function<std::string()> &body)
    {
        const std::string directory = std::get<1>(GetParam());
        return quelt_test::runInChroot(layout->root, [&] {
            if (chdir(directory.c_str()) != 0)
                return std::string("cannot change to ") + directory;
            try {
                return body();
            } catch (const std::exception &e) {
                return std::string("failed: ") + e.what() + ": " + std::strerror(errno);
            }
        });
    }

    std::unique_ptr<MountSandbox> sandbox;
    std::unique_ptr<quelt_test::ChrootImageLayout> layout;
};

// Paths and the answers a booted system must give for them.
const std::vector<std::pair<std::string, std::string>> kShown = {
    {kDeployVar + "/log/messages", "/var/log/messages"},
    // /tmp is a tmpfs of its own, no link to /var/tmp: the answer stays below
    // /var, where the file is shown.
    {kDeployVar + "/tmp/x", "/var/tmp/x"},
    {kDeployVar, "/var"},
    {"/proc/self/status", "/proc/self/status"},
    {"/tmp/x", "/tmp/x"},
    {"/var/log/messages", "/var/log/messages"},
    {kDeployment + "/etc/passwd", "/etc/passwd"},
    {kDeployment + "/var/log/messages", "/var/log/messages"},
    {kDeployment + "/proc/self/status", "/proc/self/status"},
    {kDeployment + "/tmp/x", "/tmp/x"},
    {"/sysroot/data/share/readme", "/mnt/share/readme"},
    {kDeployment + "/mnt/share/readme", "/mnt/share/readme"},
    {"/mnt/share/readme", "/mnt/share/readme"},
    {"/sysroot/layers/d1/tools-base/bin/tool", "/opt/tools/bin/tool"},
    {"/sysroot/layers/d1/tools-upper/etc/tool.conf", "/opt/tools/etc/tool.conf"},
    {kDeployment + "/opt/tools/bin/tool", "/opt/tools/bin/tool"},
    // A directory named like a mount source is no mount source.
    {"/work/tmpfs/secret", "/work/tmpfs/secret"},
    {"/work/overlay/x", "/work/overlay/x"},
    {"/work/proc/x", "/work/proc/x"},
    {"/work/devtmpfs/x", "/work/devtmpfs/x"},
};

Paths shownPaths()
{
    Paths paths;
    for (const auto &c : kShown)
        paths.push_back(c.first);
    return paths;
}

std::string shownLines()
{
    std::string lines;
    for (const auto &c : kShown)
        lines += c.first + " -> " + c.second + "\n";
    return lines;
}

TEST_P(BootedSystemTest, ContentAndPropagatedCopiesComeBackWhereTheSystemShowsThem)
{
    const std::string out = inChroot([] {
        return singleAnswers(shownPaths()) + "--\n" + batchAnswers(shownPaths());
    });
    EXPECT_EQ(out, shownLines() + "--\n" + shownLines());
}

// Every mount point listed, and a path below it, come back as the running
// system shows them: under the shortest mount point of the visible mounts
// that show what the mount point reaches (a copy below the deployment in
// /sysroot is the mount below / that it copies). So does a path below the
// source directory of every mount, where a visible mount of its file system
// shows that directory: under the mount point that shows the mount's
// content, or unchanged where no visible mount shows it.
TEST_P(BootedSystemTest, PathsBelowEveryMountPointAndEverySourceComeBackRight)
{
    using quelt_test::joinedPath;
    using quelt_test::ListedMount;
    const std::string out = inChroot([] {
        Paths paths;
        std::string expected;
        const std::vector<ListedMount> mounts = quelt_test::listedMounts();
        const auto shownAt = [&mounts](const std::string &target) {
            const ListedMount *reached =
                quelt_test::listedMount(mounts, quelt_test::mountIdAt(target));
            const ListedMount *shown =
                reached ? quelt_test::shownBy(mounts, reached->devno, reached->root) : nullptr;
            return shown ? shown->target : target;
        };
        for (const ListedMount &mount : mounts) {
            const std::string below = joinedPath(mount.target, "probe");
            paths.push_back(mount.target);
            paths.push_back(below);
            expected += mount.target + " -> " + shownAt(mount.target) + "\n";
            expected += below + " -> " + foldedVarAlias(joinedPath(shownAt(mount.target), "probe")) +
                        "\n";
        }
        for (const ListedMount &mount : mounts) {
            if (mount.root.find("//deleted") != std::string::npos)
                continue;
            // The source directory, below the visible mount of the file
            // system with the shortest root that holds it (of equal ones,
            // the shortest mount point): /sysroot for the disk.
            const ListedMount *holder = nullptr;
            for (const ListedMount &other : mounts)
                if (other.visible && other.devno == mount.devno && other.root != mount.root &&
                    quelt_test::liesBelow(mount.root, other.root) &&
                    (!holder || other.root.size() < holder->root.size() ||
                     (other.root.size() == holder->root.size() &&
                      other.target.size() < holder->target.size())))
                    holder = &other;
            if (!holder)
                continue;
            const std::string source = joinedPath(
                joinedPath(holder->target,
                           mount.root.substr(holder->root == "/" ? 0 : holder->root.size())),
                "probe");
            const ListedMount *shown = quelt_test::shownBy(mounts, mount.devno, mount.root);
            paths.push_back(source);
            expected += source + " -> " +
                        (shown ? foldedVarAlias(joinedPath(shown->target, "probe")) : source) +
                        "\n";
        }
        const std::string single = singleAnswers(paths);
        return (single == expected ? "as shown\n" : single + "-- expected:\n" + expected) +
               doubledSlashes(single) + (batchAnswers(paths) == single ? "" : "batch differs\n");
    });
    EXPECT_EQ(out, "as shown\n");
}

// Binds made one by one from inside the system, each copied below the
// deployment in /sysroot: none of them touches the paths, so none may
// change their answers, and a batch answers as single calls do.
TEST_P(BootedSystemTest, AnswersStayTheSameWhileUnrelatedBindsAreAdded)
{
    const std::string out = inChroot([] {
        const Paths paths = shownPaths();
        std::string report;
        for (int binds = 1; binds <= 30; ++binds) {
            const std::string n = std::to_string(binds);
            MountSandbox::makeDirs("/sysroot/b/d" + n);
            quelt_test::bindHere("/sysroot/b/d" + n, "/mnt/d" + n);
            const std::string single = singleAnswers(paths);
            if (single != shownLines())
                report += "with " + n + " binds:\n" + single;
            if (batchAnswers(paths) != single)
                report += "with " + n + " binds the batch differs\n";
        }
        return report;
    });
    EXPECT_EQ(out, "");
}

// Mounts made after boot whose content no path shows any more where they
// were mounted: covered by a later mount at a parent point, or, for a
// second disk, at its own point, and a bind whose source directory was
// removed (mountinfo shows its root as ".../gone//deleted"). None of them
// maps a path; the mount that covers one is what its place shows.
TEST_P(BootedSystemTest, MountsNoPathShowsAnyMoreMapNothing)
{
    std::string secondDisk = sandbox->addDisk();
    // A private /dev holds no node of the host's: the disk is mounted
    // through one made in the system's own /tmp.
    if (std::get<0>(GetParam()).variant == quelt_test::ImageVariant::PrivateDev) {
        struct stat disk {};
        ASSERT_EQ(stat(secondDisk.c_str(), &disk), 0);
        ASSERT_EQ(mknod(layout->outside("/tmp/second-disk").c_str(), S_IFBLK | 0600, disk.st_rdev),
                  0);
        secondDisk = "/tmp/second-disk";
    }
    const std::string out = inChroot([&secondDisk] {
        const auto mountTmpfs = [](const char *target) {
            if (mount("tmpfs", target, "tmpfs", 0, nullptr) != 0)
                throw std::runtime_error(std::string("tmpfs at ") + target);
        };
        MountSandbox::makeDirs("/sysroot/data/h");
        quelt_test::bindHere("/sysroot/data/h", "/mnt/h/in");
        mountTmpfs("/mnt/h");

        MountSandbox::makeDirs("/mnt/d");
        if (mount(secondDisk.c_str(), "/mnt/d", "ext4", 0, nullptr) != 0)
            throw std::runtime_error("mount " + secondDisk);
        MountSandbox::makeDirs("/mnt/d/sub");
        quelt_test::bindHere("/mnt/d/sub", "/mnt/sub");
        mountTmpfs("/mnt/d");

        MountSandbox::makeDirs("/sysroot/data/gone");
        quelt_test::bindHere("/sysroot/data/gone", "/mnt/gone");
        if (rmdir("/sysroot/data/gone") != 0)
            throw std::runtime_error("rmdir /sysroot/data/gone");
        MountSandbox::makeDirs("/sysroot/data/gone/deleted");
        return singleAnswers({"/sysroot/data/h/f", "/mnt/h/in/f", kDeployment + "/mnt/d/sub/f",
                              "/mnt/d/sub/f", "/mnt/sub/f", "/sysroot/data/gone//deleted/f",
                              "/sysroot/data/gone/deleted/f", "/mnt/gone/f",
                              "/sysroot/data/share/readme"});
    });
    EXPECT_EQ(out, onTheDisk(
              "/sysroot/data/h/f -> /sysroot/data/h/f\n"
              "/mnt/h/in/f -> /mnt/h/in/f\n" +
                  kDeployment + "/mnt/d/sub/f -> /mnt/d/sub/f\n"
                  "/mnt/d/sub/f -> /mnt/d/sub/f\n"
                  "/mnt/sub/f -> /mnt/sub/f\n"
                  "/sysroot/data/gone//deleted/f -> /sysroot/data/gone/deleted/f\n"
                  "/sysroot/data/gone/deleted/f -> /sysroot/data/gone/deleted/f\n"
                  "/mnt/gone/f -> /mnt/gone/f\n"
                  "/sysroot/data/share/readme -> /mnt/share/readme\n"));
}

// A blank at the end of a name is part of it: binds made after boot of a
// directory "x " beside "x", and onto "/mnt/q " beside "/mnt/q", map only
// what lies below the names as written, also through their propagated
// copies, in single calls and in a batch.
TEST_P(BootedSystemTest, NamesEndingInABlankMapOnlyWhatTheyName)
{
    const std::string out = inChroot([] {
        for (const char *dir : {"/sysroot/data/x", "/sysroot/data/x ", "/sysroot/data/p",
                                "/mnt/q", "/mnt/q "})
            MountSandbox::makeDirs(dir);
        quelt_test::bindHere("/sysroot/data/x ", "/mnt/y");
        quelt_test::bindHere("/sysroot/data/p", "/mnt/q ");
        const Paths paths = {"/sysroot/data/x /f", "/sysroot/data/x/f", "/sysroot/data/p/f",
                             "/mnt/q/f", kDeployment + "/mnt/y/f", kDeployment + "/mnt/q /f"};
        const std::string single = singleAnswers(paths);
        return single + (batchAnswers(paths) == single ? "" : "batch differs\n");
    });
    EXPECT_EQ(out, onTheDisk("/sysroot/data/x /f -> /mnt/y/f\n"
                   "/sysroot/data/x/f -> /sysroot/data/x/f\n"
                   "/sysroot/data/p/f -> /mnt/q /f\n"
                   "/mnt/q/f -> /mnt/q/f\n" +
                       kDeployment + "/mnt/y/f -> /mnt/y/f\n" + kDeployment +
                       "/mnt/q /f -> /mnt/q /f\n"));
}

// The plain private layout is no booted system: nothing below / shows
// below the deployment in /sysroot, and it has no /tmp or /mnt/share.
INSTANTIATE_TEST_SUITE_P(
    LayoutsAndWorkingDirectories, BootedSystemTest,
    testing::Combine(quelt_test::bootedImageLayouts(), quelt_test::workingDirectories()),
    quelt_test::layoutAndDirectoryName);

} // namespace
