// An answer names the file its path names, in every layout: files and
// directories made at random (seeded, the same each run) below the disk,
// in the deployment, in its var, in the directories that binds show, in
// the layers of an overlay and in directories nothing maps, are asked
// about one by one and in one batch, from "/" and from a working directory
// that holds directories named like mount sources. Each answer must stat()
// to the device and inode of the path asked about (for a file of an
// overlay layer: lie in the merged directory and show the file's content
// there, unless a layer above covers it); none may lie below /sysroot where
// a mount outside /sysroot shows the file, and where none does, the answer
// is the path asked about. The same path with doubled separators has the
// same answer, and so has every path in a slave copy of the namespace (a
// service's), also once the service has mounts of its own.
#include <gtest/gtest.h>

#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "call_budget.h"
#include "image_boots.h"
#include "listed_mounts.h"
#include "mount_sandbox.h"
#include "normalize_calls.h"
#include "random_pick.h"
#include "same_file_check.h"

namespace {

using quelt_test::ListedMount;
using quelt_test::MountSandbox;
using Paths = std::vector<std::string>;

const std::string kDeployment = "/sysroot/ostree/deploy/os/deploy/abc.0";
const std::string kDeployVar = "/sysroot/ostree/deploy/os/var";
const std::string kLayers = "/sysroot/layers/d1";
const char *const kLayerNames[] = {"tools-base", "tools-extra", "tools-upper"};
const char *const kSourceNames[] = {"tmpfs", "overlay", "proc", "none"};

// Where the entries are made (paths inside the chroot), besides the
// directories that the layout's binds show and the overlay layers.
const char *const kPlaces[] = {
    "/sysroot/ostree/deploy/os/deploy/abc.0/etc",
    "/sysroot/ostree/deploy/os/deploy/abc.0/usr/lib",
    "/sysroot/ostree/deploy/os/var/log",
    "/sysroot/ostree/deploy/os/var/lib",
    "/sysroot/ostree/deploy/os/var/tmp",
    "/sysroot/ostree/deploy/os/var/opt",
    "/sysroot/ostree/deploy/os/var/mnt",
    "/sysroot/plain",
    "/sysroot/data/plain",
    "/var/lib",
    "/usr/lib",
};
const char *const kNames[] = {"a", "b", "tmpfs", "proc", "overlay", "none", "deleted",
                              "x y", "var", "sysroot"};

struct Entry {
    std::string path;  // inside the chroot
    bool directory = false;
    int layer = -1;    // index into kLayerNames for a file of an overlay layer
    std::string below;  // its path below the layer
};

// The entries of a layout; files of the overlay layers have their layer's
// name and their own path as content, the same names recur in the layers
// so that some cover others.
std::vector<Entry> randomEntries(const quelt_test::ChrootImageLayout &layout, unsigned seed)
{
    quelt_test::RandomPick random(seed);
    Paths places(std::begin(kPlaces), std::end(kPlaces));
    places.insert(places.end(), layout.boundDirs.begin(), layout.boundDirs.end());
    places.insert(places.end(), layout.coveredDirs.begin(), layout.coveredDirs.end());
    std::vector<Entry> entries;
    for (int i = 0; i < 60; ++i) {
        Entry entry;
        std::string below;
        for (size_t depth = random.below(3) + 1; depth > 0; --depth)
            below += "/" + std::string(random.pick(kNames)) + std::to_string(i % 7);
        entry.directory = random.below(3) == 0;
        const std::string &place = places[random.below(places.size())];
        entry.path = place + below + (entry.directory ? "" : ".f" + std::to_string(i));
        entries.push_back(entry);
    }
    const char *const dirs[] = {"bin", "etc", "share"};
    const char *const files[] = {"f1", "f2", "f3", "tool"};
    for (int i = 0; i < 24; ++i) {
        Entry entry;
        entry.layer = static_cast<int>(random.below(3));
        entry.below = std::string("/") + random.pick(dirs) + "/" + random.pick(files);
        entry.path = kLayers + "/" + kLayerNames[entry.layer] + entry.below;
        entries.push_back(entry);
    }
    for (const Entry &entry : entries) {
        if (entry.directory)
            MountSandbox::makeDirs(layout.outside(entry.path));
        else
            MountSandbox::writeFile(layout.outside(entry.path), entry.path + "\n");
    }
    return entries;
}

std::optional<std::string> contentOf(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return std::nullopt;
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// What is wrong with the answer to an entry's path, "" when nothing is.
std::string checkAnswer(const std::vector<Entry> &entries, const Entry &entry,
                        const std::vector<ListedMount> &mounts, const std::string &answer)
{
    const std::string line = entry.path + " -> " + answer + ": ";
    if (entry.layer >= 0) {
        if (answer.rfind("/opt/tools/", 0) != 0)
            return line + "not in the merged directory\n";
        const std::optional<std::string> shown = contentOf(answer);
        if (shown == contentOf(entry.path))
            return "";
        for (const Entry &other : entries)
            if (other.layer >= 0 && other.layer != entry.layer && other.below == entry.below &&
                shown == contentOf(other.path))
                return "";  // covered by the layer that shows it
        return line + "shows " + shown.value_or("nothing") + "\n";
    }
    return quelt_test::sameFileViolation(mounts, entry.path, answer);
}

// The path with every separator doubled: "//a//b".
std::string doubled(const std::string &path)
{
    std::string text;
    for (const char c : path)
        text += c == '/' ? std::string("//") : std::string(1, c);
    return text;
}

std::string checkedAnswers(const std::vector<Entry> &entries)
{
    const std::vector<ListedMount> mounts = quelt_test::listedMounts();
    quelt_test::refillCallBudget();
    std::string report;
    quelt_test::BatchEntries batch;
    for (const Entry &entry : entries) {
        const std::optional<std::string> answer = quelt_test::normalizePath(entry.path.c_str());
        report += answer ? checkAnswer(entries, entry, mounts, *answer)
                         : entry.path + ": refused\n";
        quelt_test::refillCallBudget();
        const std::string twice = doubled(entry.path);
        if (quelt_test::normalizePath(twice.c_str()) != answer)
            report += twice + ": another answer than with single separators\n";
        batch.push_back(entry.path);
    }
    const std::optional<Paths> answers = quelt_test::normalizeBatch(batch);
    if (!answers)
        return report + "batch refused\n";
    for (size_t i = 0; i < entries.size(); ++i) {
        const std::string wrong = checkAnswer(entries, entries[i], mounts, (*answers)[i]);
        if (!wrong.empty())
            report += "batch: " + wrong;
    }
    return report;
}

class SameFilePropertyTest
    : public testing::TestWithParam<quelt_test::LayoutAndDirectory> {
protected:
    void SetUp() override
    {
        QUELT_REQUIRE_MOUNTS();
        sandbox = std::make_unique<MountSandbox>();
        layout = std::make_unique<quelt_test::ChrootImageLayout>(*sandbox,
                                                                 std::get<0>(GetParam()));
        // The layers are filled before the overlay is mounted on them.
        entries = randomEntries(*layout, 20240611);
        quelt_test::addToolsOverlay(*sandbox, *layout);
        MountSandbox::writeFile(layout->outside("/ostree/pkgs/system-ovl.conf"),
                                quelt_test::kToolsOverlayConfig);
        for (const char *name : kSourceNames)
            MountSandbox::makeDirs(layout->outside("/work/") + name);
    }

    std::unique_ptr<MountSandbox> sandbox;
    std::unique_ptr<quelt_test::ChrootImageLayout> layout;
    std::vector<Entry> entries;
};

TEST_P(SameFilePropertyTest, EveryAnswerNamesTheFileItsPathNames)
{
    const std::string directory = std::get<1>(GetParam());
    const std::vector<Entry> &made = entries;
    const std::string out = quelt_test::runInChroot(layout->root, [&directory, &made] {
        if (chdir(directory.c_str()) != 0)
            return "cannot change to " + directory;
        return checkedAnswers(made);
    });
    EXPECT_EQ(out, "");
}

// The answers of every path, one line each.
std::string answerLines(const std::vector<Entry> &entries)
{
    std::string lines;
    for (const Entry &entry : entries) {
        quelt_test::refillCallBudget();
        lines += entry.path + " -> " +
                 quelt_test::normalizePath(entry.path.c_str()).value_or("(refused)") + "\n";
    }
    return lines;
}

// A service's namespace: a slave copy of the system's, whose table lists
// the same mounts, then mounts of the service's own that propagate nowhere
// (a tmpfs on /var/home and on /var/tmp, a read-only bind of /usr).
TEST_P(SameFilePropertyTest, AServicesSlaveCopyAnswersAlikeAndStillNamesTheFile)
{
    const std::string directory = std::get<1>(GetParam());
    const std::vector<Entry> &made = entries;
    const std::string out = quelt_test::runInChroot(layout->root, [&directory, &made] {
        if (chdir(directory.c_str()) != 0)
            return "cannot change to " + directory;
        MountSandbox::makeDirs("/var/home");
        const std::string before = answerLines(made);
        if (unshare(CLONE_NEWNS) != 0 ||
            mount(nullptr, "/", nullptr, MS_SLAVE | MS_REC, nullptr) != 0)
            return std::string("cannot make a slave copy");
        const std::string copied = answerLines(made);
        std::string report = copied == before ? "" : "the copy answers otherwise:\n" + copied;
        if (mount("tmpfs", "/var/home", "tmpfs", 0, nullptr) != 0 ||
            mount("tmpfs", "/var/tmp", "tmpfs", 0, nullptr) != 0 ||
            mount("/usr", "/usr", nullptr, MS_BIND, nullptr) != 0 ||
            mount(nullptr, "/usr", nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr) != 0)
            return report + "cannot mount the service's own mounts";
        return report + checkedAnswers(made);
    });
    EXPECT_EQ(out, "");
}

INSTANTIATE_TEST_SUITE_P(
    LayoutsAndWorkingDirectories, SameFilePropertyTest,
    testing::Combine(quelt_test::imageLayouts(), quelt_test::workingDirectories()),
    quelt_test::layoutAndDirectoryName);

} // namespace
