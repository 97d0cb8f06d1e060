// The two ways to the live mount table, libmount's parse of
// /proc/self/mountinfo and the kernel's mount listing (listmount and
// statmount), must give the same records in the same order, and so the
// same mappings and answers, single and in a batch: in every chroot layout,
// and with odd names, a removed bind source, stacked and moved mounts and
// thousands of binds. Where the kernel's calls fail, the listing gives way
// to mountinfo, silently, with the same answers.
#include <gtest/gtest.h>

#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/sysmacros.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "record_lines.h"
#include "case_name.h"
#include "image_boots.h"
#include "log_capture.h"
#include "mount_sandbox.h"
#include "mounts/kernel_mounts.h"
#include "mounts/mount_info.h"
#include "normalize/batch_engine.h"
#include "normalize/engine.h"
#include "normalize/mapping_pipeline.h"

namespace {

using quelt::MountTableWay;
using quelt_test::ChrootImageLayout;
using quelt_test::ImageBoot;
using quelt_test::MountSandbox;
using Lines = std::vector<std::string>;

// Control bytes and backslashes made visible, so that a report shows them.
std::string visible(const std::string &text)
{
    std::string shown;
    for (const char c : text) {
        if (c == '\n')
            shown += "\\n";
        else if (c == '\t')
            shown += "\\t";
        else if (c == '\\')
            shown += "\\\\";
        else
            shown += c;
    }
    return shown;
}

using quelt_test::recordLines;

// "" when both lists are alike, else where they first differ.
std::string firstDifference(const char *what, const Lines &kernel, const Lines &parsed)
{
    for (std::size_t i = 0; i < kernel.size() || i < parsed.size(); ++i) {
        const std::string k = i < kernel.size() ? kernel[i] : "(none)";
        const std::string p = i < parsed.size() ? parsed[i] : "(none)";
        if (k != p)
            return std::string(what) + " " + std::to_string(i) + " of " +
                   std::to_string(kernel.size()) + " (kernel) and " +
                   std::to_string(parsed.size()) + " (mountinfo): kernel " + visible(k) +
                   ", mountinfo " + visible(p) + "\n";
    }
    return "";
}

struct Answers {
    Lines mappings, single, batch;
    MountTableWay way = MountTableWay::Chosen;
};

// The live mapping list and the answers for paths with one way forced;
// every step-th path is also asked about singly.
Answers answersBy(MountTableWay forced, const Lines &paths, std::size_t step)
{
    quelt::forceMountTableWay(forced);
    Answers answers;
    for (const MountMapping &mapping : sortedMappings())
        answers.mappings.push_back(mapping.first + " -> " + mapping.second);
    answers.way = quelt::lastMountTableWay();
    for (std::size_t i = 0; i < paths.size(); i += step)
        answers.single.push_back(paths[i] + " -> " + _pathNormalize(paths[i]));
    const std::vector<std::string> batch = _batchPathNormalize(paths);
    for (std::size_t i = 0; i < paths.size(); ++i)
        answers.batch.push_back(paths[i] + " -> " + batch[i]);
    quelt::forceMountTableWay(MountTableWay::Chosen);
    return answers;
}

std::string compared(const Answers &kernel, const Answers &parsed)
{
    return firstDifference("mapping", kernel.mappings, parsed.mappings) +
           firstDifference("single answer", kernel.single, parsed.single) +
           firstDifference("batch answer", kernel.batch, parsed.batch);
}

// Paths below every mount point and below every place of a mount's content
// in /sysroot, in the overlay's layers and in nothing mapped.
Lines pathsOf(const quelt::MountRecords &records)
{
    Lines paths = {"/sysroot/ostree/deploy/os/var/log/messages",
                   "/sysroot/ostree/deploy/os/deploy/abc.0/etc/passwd",
                   "/sysroot/layers/d1/tools-upper/etc/tool.conf",
                   "/sysroot/layers/d1/tools-base/bin/tool",
                   "/tmproot/ostree/deploy/os/var/lib/x",
                   "/var/tmp/x",
                   "/usr/lib/x",
                   "relative/x"};
    for (const quelt::MountRecord &r : records) {
        paths.push_back(std::string(r.mountPoint) + "/f");
        if (!r.root.empty() && r.root.front() == '/')
            paths.push_back("/sysroot" + std::string(r.root) + "/f");
    }
    return paths;
}

// Whether mountinfo gives the caller's root mount (the last mount at "/")
// a master, read from the text without libmount.
bool rootHasMaster()
{
    std::ifstream in("/proc/self/mountinfo");
    std::string line;
    bool master = false;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        std::string id, parent, devno, root, point;
        fields >> id >> parent >> devno >> root >> point;
        if (point == "/")
            master = line.find(" master:") != std::string::npos;
    }
    return master;
}

// What differs between the two ways in the calling process, "" when
// nothing does. The way chosen must be mountinfo's where the root mount is
// no slave; where it is one, what each way costs decides (tested apart).
std::string differences(std::size_t singleStep)
{
    quelt::CallArena arena;
    const std::optional<quelt::KernelMountReading> kernel = quelt::kernelMountRecords(arena);
    const std::optional<quelt::MountRecords> parsed = quelt::mountInfoRecords(arena);
    if (!kernel || !parsed)
        return std::string("unread:") + (kernel ? "" : " kernel") + (parsed ? "" : " mountinfo");
    std::string report = firstDifference("record", recordLines(kernel->records),
                                         recordLines(*parsed));
    if (!kernel->settled)
        report += "the listing did not settle\n";
    const Lines paths = pathsOf(*parsed);
    const Answers byKernel = answersBy(MountTableWay::Kernel, paths, singleStep);
    const Answers byMountInfo = answersBy(MountTableWay::MountInfo, paths, singleStep);
    if (byKernel.way != MountTableWay::Kernel || byMountInfo.way != MountTableWay::MountInfo)
        report += "a forced way was not taken\n";
    report += compared(byKernel, byMountInfo);
    sortedMappings();
    if (!rootHasMaster() && quelt::lastMountTableWay() != MountTableWay::MountInfo)
        report += "the listing was taken for a root that is no slave\n";
    return report;
}

void writeToolsConfig(const ChrootImageLayout &layout)
{
    MountSandbox::writeFile(layout.outside("/ostree/pkgs/system-ovl.conf"),
                            quelt_test::kToolsOverlayConfig);
}

class MountTableWaysTest : public testing::TestWithParam<quelt_test::ImageLayoutKind> {
protected:
    void SetUp() override { QUELT_REQUIRE_MOUNTS(); }
};

TEST_P(MountTableWaysTest, BothWaysGiveTheSameRecordsAndAnswers)
{
    MountSandbox sandbox;
    const ChrootImageLayout layout(sandbox, GetParam());
    quelt_test::addToolsOverlay(sandbox, layout);
    writeToolsConfig(layout);
    EXPECT_EQ(quelt_test::runInChroot(layout.root, [] { return differences(1); }), "");
}

INSTANTIATE_TEST_SUITE_P(Layouts, MountTableWaysTest, quelt_test::imageLayouts(),
                         quelt_test::imageLayoutTestName);

// What a table holds beyond a layout's mounts, below one tmpfs of its own
// at /srv/odd (inside the chroot), made private so that a mount below it
// may be moved.
struct OddTable {
    const char *name;
    ImageBoot boot;
    unsigned binds;          // plain binds beside the odd ones
    std::size_t singleStep;  // every how many paths one is asked singly
};

void PrintTo(const OddTable &table, std::ostream *os)
{
    *os << table.name;
}

const OddTable kOddTables[] = {
    {"Private", ImageBoot::Private, 0, 1},
    {"Booted", ImageBoot::Booted, 0, 1},
    {"Booted5000Binds", ImageBoot::Booted, 5000, 97},
};

// Names that mountinfo escapes or that libmount might read otherwise,
// and one long enough that a mount's status outgrows its first buffer.
Lines oddNames()
{
    std::string longName;
    for (int i = 0; i < 14; ++i)
        longName += "/" + std::string(240, static_cast<char>('a' + i));
    return {"with blank", "with\ttab", "with\nnewline", "with\\backslash", " blank at both ends ",
            "name (deleted)", "octal\\040escape", longName.substr(1)};
}

void makeOddMounts(MountSandbox &sandbox, const ChrootImageLayout &layout, unsigned binds)
{
    const std::string odd = layout.outside("/srv/odd");
    sandbox.mount("tmpfs", odd, "tmpfs");
    if (::mount(nullptr, odd.c_str(), nullptr, MS_PRIVATE, nullptr) != 0)
        throw std::runtime_error("make " + odd + " private");
    // Binds of directories of the disk and of the tmpfs, at odd names.
    for (const std::string &name : oddNames()) {
        MountSandbox::makeDirs(layout.outside("/sysroot/data/" + name));
        quelt_test::bindHere(layout.outside("/sysroot/data/" + name), odd + "/disk/" + name);
        MountSandbox::makeDirs(odd + "/dirs/" + name);
        quelt_test::bindHere(odd + "/dirs/" + name, odd + "/bound/" + name);
    }
    // A bind whose source directory is removed: its root is "//deleted".
    MountSandbox::makeDirs(odd + "/gone");
    quelt_test::bindHere(odd + "/gone", odd + "/of-gone");
    if (rmdir((odd + "/gone").c_str()) != 0)
        throw std::runtime_error("rmdir gone");
    // Mounts stacked at one point: a tmpfs, a bind on it, a tmpfs on that.
    MountSandbox::makeDirs(odd + "/stack");
    MountSandbox::makeDirs(layout.outside("/sysroot/data/stacked"));
    if (::mount("tmpfs", (odd + "/stack").c_str(), "tmpfs", 0, nullptr) != 0)
        throw std::runtime_error("stack tmpfs");
    quelt_test::bindHere(layout.outside("/sysroot/data/stacked"), odd + "/stack");
    if (::mount("tmpfs", (odd + "/stack").c_str(), "tmpfs", 0, nullptr) != 0)
        throw std::runtime_error("stack tmpfs again");
    // A bind made first and moved last, below a mount made after it.
    MountSandbox::makeDirs(layout.outside("/sysroot/data/moved"));
    quelt_test::bindHere(layout.outside("/sysroot/data/moved"), odd + "/before-move");
    MountSandbox::makeDirs(odd + "/later");
    if (::mount("tmpfs", (odd + "/later").c_str(), "tmpfs", 0, nullptr) != 0)
        throw std::runtime_error("tmpfs later");
    MountSandbox::makeDirs(odd + "/later/moved-here");
    if (syscall(SYS_move_mount, AT_FDCWD, (odd + "/before-move").c_str(), AT_FDCWD,
                (odd + "/later/moved-here").c_str(), 0) != 0)
        throw std::runtime_error("move_mount");
    // Plain binds of directories of a tmpfs in the layout's root, which a
    // booted system copies below the deployment.
    if (binds > 0) {
        const std::string many = layout.outside("/srv/many");
        sandbox.mount("tmpfs", many, "tmpfs");
        for (unsigned i = 0; i < binds; ++i) {
            const std::string n = std::to_string(i);
            MountSandbox::makeDirs(many + "/dirs/d" + n);
            quelt_test::bindHere(many + "/dirs/d" + n, many + "/d" + n);
        }
    }
}

class OddMountTableTest : public testing::TestWithParam<OddTable> {
protected:
    void SetUp() override { QUELT_REQUIRE_MOUNTS(); }
};

TEST_P(OddMountTableTest, BothWaysGiveTheSameRecordsAndAnswers)
{
    MountSandbox sandbox;
    const ChrootImageLayout layout(sandbox, GetParam().boot);
    quelt_test::addToolsOverlay(sandbox, layout);
    writeToolsConfig(layout);
    makeOddMounts(sandbox, layout, GetParam().binds);
    const std::size_t step = GetParam().singleStep;
    EXPECT_EQ(quelt_test::runInChroot(layout.root, [step] { return differences(step); }), "");
}

INSTANTIATE_TEST_SUITE_P(Tables, OddMountTableTest, testing::ValuesIn(kOddTables),
                         quelt_test::CaseName());

// A root that is a plain directory of a mount: that mount, whose root lies
// outside the caller's, is listed neither way.
TEST(MountTableWaysRootTest, ARootInsideAMountListsWhatLiesBelowIt)
{
    QUELT_REQUIRE_MOUNTS();
    MountSandbox sandbox;
    const std::string top = sandbox.path("fs");
    sandbox.mount("tmpfs", top, "tmpfs");
    sandbox.mount("proc", top + "/inner/proc", "proc");
    MountSandbox::makeDirs(top + "/inner/data/d");
    sandbox.bind(top + "/inner/data/d", top + "/inner/shown");
    sandbox.bind(top + "/inner/data", top + "/outside-root");
    EXPECT_EQ(quelt_test::runInChroot(top + "/inner", [] { return differences(1); }), "");
}

// How the kernel's listing fails: statmount, and listmount unless only
// statmount is refused, give error.
struct ListingFailure {
    const char *name;
    int error;
    bool statmountOnly;
};

// Refuses the calls with the failure's error for the calling process and
// its children, as a seccomp policy may; the rest passes.
bool refuseMountListing(const ListingFailure &failure)
{
    constexpr unsigned kStatmountCall = 457, kListmountCall = 458;
    const unsigned refusedListmount = failure.statmountOnly ? kStatmountCall : kListmountCall;
    sock_filter filter[] = {
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, kStatmountCall, 1, 0),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, refusedListmount, 0, 1),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | static_cast<unsigned>(failure.error)),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
    };
    sock_fprog program{static_cast<unsigned short>(sizeof filter / sizeof filter[0]), filter};
    return prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 &&
           prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) == 0;
}

class RefusedListingTest : public testing::TestWithParam<ListingFailure> {
protected:
    void SetUp() override { QUELT_REQUIRE_MOUNTS(); }
};

// The chroot's child is the forked process that the filter binds; the
// answers by mountinfo are taken before it, those by the refused listing
// after it.
TEST_P(RefusedListingTest, GivesWayToMountInfoSilentlyWithTheSameAnswers)
{
    MountSandbox sandbox;
    const ChrootImageLayout layout(sandbox, ImageBoot::Booted);
    quelt_test::addToolsOverlay(sandbox, layout);
    writeToolsConfig(layout);
    const ListingFailure failure = GetParam();
    const std::string seen = quelt_test::runInChroot(layout.root, [failure] {
        alarm(60);  // a call that does not end ends the chroot's process
        quelt::CallArena arena;
        const Lines paths = pathsOf(quelt::mountInfoRecords(arena).value());
        const Answers byMountInfo = answersBy(MountTableWay::MountInfo, paths, 1);
        if (!refuseMountListing(failure))
            return std::string("no filter");
        quelt_test::clearLog();
        const Answers refused = answersBy(MountTableWay::Kernel, paths, 1);
        std::string report = compared(refused, byMountInfo) + quelt_test::logTranscript();
        if (refused.way != MountTableWay::MountInfo)
            report += "the refused listing was taken\n";
        if (quelt::kernelMountRecords(arena) || quelt::rootMountIsSlave())
            report += "the refused calls answered\n";
        return report;
    });
    EXPECT_EQ(seen, "");
}

// A policy that forbids the calls, a kernel without them, calls that a
// signal interrupts every time (they are made again a few times only), a
// mount gone between the listing and its status, and a status that never
// fits.
INSTANTIATE_TEST_SUITE_P(Errors, RefusedListingTest,
                         testing::Values(ListingFailure{"EPERM", EPERM, false},
                                         ListingFailure{"ENOSYS", ENOSYS, false},
                                         ListingFailure{"EINTR", EINTR, false},
                                         ListingFailure{"StatusEINTR", EINTR, true},
                                         ListingFailure{"StatusENOENT", ENOENT, true},
                                         ListingFailure{"StatusEOVERFLOW", EOVERFLOW, true}),
                         quelt_test::CaseName());

} // namespace
