// An answer names the file its path names on a system that ostree deployed
// and ostree-prepare-root booted, with /usr unlocked (OstreeBootedLayout):
// files and directories made below /sysroot, in the deployment, in its own
// var, boot, tmp and run directories (which /var, /boot and tmpfs mounts
// cover), in the stateroot's var, in the disk's boot and in a directory
// nothing shows, the files of the unlocked /usr's lower layer (one of them
// copied up) and its upper layer in /var/tmp, and some of them by the
// names the system shows them at, are asked about one by one and in one
// batch, from "/" and from a working directory that holds directories
// named like mount sources. Each answer must stat() to the device and
// inode of its path, a path below /sysroot that no place outside /sysroot
// shows must come back unchanged, and no answer may lie below /sysroot
// where a place outside it shows the file.
#include <gtest/gtest.h>

#include <unistd.h>

#include <fstream>
#include <memory>
#include <optional>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "call_budget.h"
#include "case_name.h"
#include "listed_mounts.h"
#include "mount_sandbox.h"
#include "normalize_calls.h"
#include "same_file_check.h"

namespace {

using quelt_test::MountSandbox;
using quelt_test::OstreeBootedLayout;
using Paths = std::vector<std::string>;

// Files of the commit: the lower layer of the unlocked /usr. notes is
// changed through /usr, so that the upper layer holds a copy of it.
const Paths kCommitted = {"usr/share/doc/readme", "usr/share/doc/notes"};
const char *const kSourceNames[] = {"tmpfs", "overlay", "proc", "ext4", "none"};

// Directories where a directory "quelt" with a file "f" in it is made.
Paths places(const OstreeBootedLayout &layout)
{
    const std::string deployment = layout.deployment();
    const std::string var = OstreeBootedLayout::kStaterootVar;
    return {deployment + "/etc", deployment + "/var", deployment + "/boot",
            deployment + "/tmp", deployment + "/run", var + "/log",
            var + "/lib",        var + "/tmp",        var + "/opt",
            "/sysroot/boot",     "/sysroot/plain",    "/var/tmp",
            // Through the overlay: made in its upper layer.
            "/usr/share"};
}

// Every path asked about.
Paths askedPaths(const OstreeBootedLayout &layout)
{
    Paths paths;
    for (const std::string &place : places(layout)) {
        paths.push_back(place + "/quelt");
        paths.push_back(place + "/quelt/f");
    }
    const std::string lower = layout.deployment() + "/usr/share/doc";
    const std::string upper = layout.unlockUpper() + "/share";
    for (const std::string &path :
         {lower, lower + "/readme", lower + "/notes", upper, upper + "/doc/notes",
          upper + "/quelt/f", std::string("/usr/share/doc/notes"),
          std::string("/usr/share/doc/readme")})
        paths.push_back(path);
    return paths;
}

void makeEntries(const Paths &placesToFill)
{
    for (const std::string &place : placesToFill)
        MountSandbox::writeFile(place + "/quelt/f", place + "\n");
    std::ofstream("/usr/share/doc/notes", std::ios::app) << "changed through /usr\n";
    for (const char *name : kSourceNames)
        MountSandbox::makeDirs(std::string("/var/work/") + name);
}

std::string mountTable()
{
    std::ifstream in("/proc/self/mountinfo");
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

std::string checkedAnswers(const Paths &paths)
{
    const std::vector<quelt_test::ListedMount> mounts = quelt_test::listedMounts();
    quelt_test::refillCallBudget();
    std::string report;
    for (const std::string &path : paths) {
        const std::optional<std::string> answer = quelt_test::normalizePath(path.c_str());
        report += answer ? quelt_test::sameFileViolation(mounts, path, *answer)
                         : path + ": refused\n";
    }
    const std::optional<Paths> answers =
        quelt_test::normalizeBatch(quelt_test::BatchEntries(paths.begin(), paths.end()));
    if (!answers)
        return report + "batch refused\n";
    for (size_t i = 0; i < paths.size(); ++i) {
        const std::string wrong = quelt_test::sameFileViolation(mounts, paths[i], (*answers)[i]);
        if (!wrong.empty())
            report += "batch: " + wrong;
    }
    return report;
}

struct WorkingDirectory {
    const char *name;
    const char *path;
};

void PrintTo(const WorkingDirectory &directory, std::ostream *os)
{
    *os << directory.path;
}

class OstreeBootedTest : public testing::TestWithParam<WorkingDirectory> {
protected:
    void SetUp() override
    {
        QUELT_REQUIRE_MOUNTS();
        const std::string missing = OstreeBootedLayout::missingTools();
        if (!missing.empty())
            GTEST_SKIP() << "needs " << missing << " (Debian's ostree and ostree-boot)";
        sandbox = std::make_unique<MountSandbox>("quelt-ostree");
        layout = std::make_unique<OstreeBootedLayout>(*sandbox, kCommitted);
    }

    std::unique_ptr<MountSandbox> sandbox;
    std::unique_ptr<OstreeBootedLayout> layout;
};

TEST_P(OstreeBootedTest, EveryAnswerNamesTheFileItsPathNames)
{
    const Paths toFill = places(*layout);
    const Paths asked = askedPaths(*layout);
    const std::string directory = GetParam().path;
    const std::string out = layout->run([&] {
        makeEntries(toFill);
        if (chdir(directory.c_str()) != 0)
            return "cannot change to " + directory;
        const std::string report = checkedAnswers(asked);
        return report.empty() ? report : report + "-- the booted system's mounts:\n" + mountTable();
    });
    EXPECT_EQ(out, "");
}

INSTANTIATE_TEST_SUITE_P(WorkingDirectories, OstreeBootedTest,
                         testing::Values(WorkingDirectory{"Root", "/"},
                                         WorkingDirectory{"AmongSourceNames", "/var/work"}),
                         quelt_test::CaseName());

} // namespace
