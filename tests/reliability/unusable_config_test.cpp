// Configuration files that are no configuration: FIFOs with and without a
// writer, a directory, a device node, paths that cannot be opened, a sparse
// file of 1 GiB and a file of 11 KB whose variables name each other. Each
// is refused at once with one record that says why, and the bind mounts go
// on mapping alone. Every reading runs in a child process with an alarm and
// a memory limit, so that a reader that hangs or grows without bound fails
// the test instead of holding it up.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <functional>
#include <memory>
#include <string>

#include "case_name.h"
#include "c_results.h"
#include "log_capture.h"
#include "mount_sandbox.h"
#include "overlay/overlay_config.h"
#include "overlay/overlay_mappings.h"
#include "quelt_core.h"

#ifdef __has_feature
#define QUELT_TEST_HAS_FEATURE(x) __has_feature(x)
#else
#define QUELT_TEST_HAS_FEATURE(x) 0
#endif

namespace {

using quelt_test::MountSandbox;
using quelt_test::TempDir;

// body's answer, run in a child that is killed after 10 s and may not map
// more than 2 GiB; a description of its end when it gives none.
std::string inChild(const std::function<std::string()> &body)
{
    int fds[2];
    if (pipe(fds) != 0)
        return "no pipe";
    const pid_t pid = fork();
    if (pid < 0)
        return "no fork";
    if (pid == 0) {
        close(fds[0]);
        alarm(10);
#if !defined(__SANITIZE_ADDRESS__) && !QUELT_TEST_HAS_FEATURE(address_sanitizer)
        // AddressSanitizer reserves terabytes of address space for its
        // shadow; there the alarm alone ends a reading that never does.
        const rlimit memory{rlim_t{2} << 30, rlim_t{2} << 30};
        setrlimit(RLIMIT_AS, &memory);
#endif
        std::string out;
        try {
            out = body();
        } catch (const std::exception &e) {
            out = std::string("threw ") + e.what();
        }
        if (!quelt_sandbox::writeWhole(fds[1], out))
            _exit(4);
        _exit(0);
    }
    close(fds[1]);
    std::string out;
    char buffer[4096];
    ssize_t n;
    while ((n = read(fds[0], buffer, sizeof buffer)) > 0)
        out.append(buffer, static_cast<size_t>(n));
    close(fds[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    if (WIFSIGNALED(status))
        return out + "killed by signal " + std::to_string(WTERMSIG(status));
    return out;
}

// parseConfig and overlayHalf of the file at path, and their records.
std::string readings(const std::string &path)
{
    quelt_test::clearLog();
    OverlayConfig config;
    std::string out = parseConfig(path, SystemStage::System, config) ? "parsed\n" : "refused\n";
    quelt::CallArena arena;
    out += "overlay half of " + std::to_string(quelt::overlayHalf(path, arena).size()) + "\n";
    return out + quelt_test::logTranscript();
}

// A file of about 11 KB whose variables each name the two others 150
// times: replaced in any order, they would come to terabytes.
std::string namingEachOther()
{
    std::string stage, deploy, pathPre, value;
    for (int i = 0; i < 150; ++i) {
        stage += "<Deploy><PathPre>";
        deploy += "<stage><PathPre>";
        pathPre += "<stage><Deploy>";
        value += "<stage><Deploy><PathPre>";
    }
    return "[General]\nMode = normal\nDeploy = " + deploy + "\n[Overlay]\nStageSystem = " +
           stage + "\nPathPre = " + pathPre + "\n[opt.tools-N]\nLowerDir = " + value + "\n";
}

const std::string kBeyondTheBound =
    "3|parseConfig|The result of calculating the PathPre variable is longer than 65536 bytes\n";

struct KindCase {
    const char *name;
    // Makes the file at path; may leave a descriptor open in *held.
    std::function<void(const TempDir &dir, const std::string &path, int *held)> make;
    std::string reason;  // of the record
};

void PrintTo(const KindCase &c, std::ostream *os)
{
    *os << c.name;
}

void makeFifo(const TempDir &, const std::string &path, int *)
{
    ASSERT_EQ(mkfifo(path.c_str(), 0600), 0);
}

class UnusableConfigKindTest : public testing::TestWithParam<KindCase> {};

TEST_P(UnusableConfigKindTest, IsRefusedAtOnceWithItsReason)
{
    TempDir dir;
    const std::string path = dir.path("system-ovl.conf");
    int held = -1;
    GetParam().make(dir, path, &held);
    const std::string out = inChild([&path] { return readings(path); });
    if (held >= 0)
        close(held);
    const std::string record = "2|parseConfig|open file " + path + " failed: " +
                               GetParam().reason + ".\n";
    EXPECT_EQ(out, "refused\noverlay half of 0\n" + record + record);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, UnusableConfigKindTest,
    testing::Values(
        KindCase{"fifo_without_writer", makeFifo, "Is a FIFO"},
        KindCase{"fifo_whose_writer_keeps_it_open",
                 [](const TempDir &dir, const std::string &path, int *held) {
                     makeFifo(dir, path, held);
                     *held = open(path.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
                     ASSERT_GE(*held, 0);
                     const std::string content = "[General]\nMode = normal\n[Overlay]\n";
                     ASSERT_EQ(write(*held, content.data(), content.size()),
                               static_cast<ssize_t>(content.size()));
                 },
                 "Is a FIFO"},
        KindCase{"link_to_a_fifo",
                 [](const TempDir &dir, const std::string &path, int *held) {
                     makeFifo(dir, dir.path("fifo"), held);
                     ASSERT_EQ(symlink("fifo", path.c_str()), 0);
                 },
                 "Is a FIFO"},
        KindCase{"directory",
                 [](const TempDir &, const std::string &path, int *) {
                     ASSERT_EQ(mkdir(path.c_str(), 0700), 0);
                 },
                 "Is a directory"},
        // A node of the test's own tree, with the numbers of /dev/zero.
        KindCase{"device_like_dev_zero",
                 [](const TempDir &, const std::string &path, int *) {
                     ASSERT_EQ(mknod(path.c_str(), S_IFCHR | 0600, makedev(1, 5)), 0);
                 },
                 "Is a character device"},
        KindCase{"sparse_file_of_1GiB",
                 [](const TempDir &, const std::string &path, int *) {
                     TempDir::writeFile(path, "[General]\nMode = normal\n[Overlay]\n");
                     ASSERT_EQ(truncate(path.c_str(), off_t{1} << 30), 0);
                 },
                 "larger than 1048576 bytes"},
        KindCase{"one_byte_over_1MiB",
                 [](const TempDir &, const std::string &path, int *) {
                     TempDir::writeFile(path, "[General]\n[Overlay]\n#" +
                                                  std::string((1u << 20) - 20, 'x') + "\n");
                 },
                 "larger than 1048576 bytes"},
        KindCase{"below_a_file",
                 [](const TempDir &dir, const std::string &path, int *) {
                     TempDir::writeFile(dir.path("file"), "");
                     ASSERT_EQ(symlink("file/system-ovl.conf", path.c_str()), 0);
                 },
                 "Not a directory"},
        KindCase{"link_to_itself",
                 [](const TempDir &, const std::string &path, int *) {
                     ASSERT_EQ(symlink("system-ovl.conf", path.c_str()), 0);
                 },
                 "Too many levels of symbolic links"}),
    quelt_test::CaseName());

TEST(UnusableConfigTest, VariablesThatNameEachOtherAreRefusedAtTheBound)
{
    TempDir dir;
    const std::string path = dir.path("system-ovl.conf");
    const std::string content = namingEachOther();
    ASSERT_LT(content.size(), 11u << 10);
    TempDir::writeFile(path, content);
    EXPECT_EQ(inChild([&path] { return readings(path); }),
              "refused\noverlay half of 0\n" + kBeyondTheBound + kBeyondTheBound);
}

// At the configuration's own place in a chroot: the bind mounts keep their
// answers while the overlay half is refused.
struct InPlaceCase {
    const char *name;
    std::function<void(const std::string &path)> make;
    std::string record;  // logged by every call
};

void PrintTo(const InPlaceCase &c, std::ostream *os)
{
    *os << c.name;
}

class UnusableConfigInPlaceTest : public testing::TestWithParam<InPlaceCase> {};

TEST_P(UnusableConfigInPlaceTest, BindMappingsKeepTheirAnswers)
{
    QUELT_REQUIRE_MOUNTS();
    MountSandbox sandbox;
    quelt_test::ChrootImageLayout layout(sandbox);
    quelt_test::addToolsOverlay(sandbox, layout);
    const std::string layers = layout.outside("/sysroot/layers/d1");
    sandbox.bind(layers + "/tools-upper", layout.outside("/mnt/upper"));
    GetParam().make(layout.outside("/ostree/pkgs/system-ovl.conf"));
    const std::string out = quelt_test::runInChroot(layout.root, [] {
        return inChild([] {
            quelt_test::clearLog();
            std::string text;
            for (const char *path : {"/sysroot/layers/d1/tools-base/bin/tool",
                                     "/sysroot/layers/d1/tools-upper/etc/tool.conf",
                                     "/sysroot/ostree/deploy/os/var/log/messages"})
                text += std::string(path) + " -> " +
                        quelt_test::takeString(pathNormalize(path)).value_or("NULL") + "\n";
            for (const quelt_test::LogRecord &r : quelt_test::logRecords())
                if (r.function == "parseConfig")
                    text += std::to_string(r.level) + "|" + r.message + "\n";
            return text;
        });
    });
    const std::string &record = GetParam().record;
    EXPECT_EQ(out,
              "/sysroot/layers/d1/tools-base/bin/tool -> /sysroot/layers/d1/tools-base/bin/tool\n"
              "/sysroot/layers/d1/tools-upper/etc/tool.conf -> /mnt/upper/etc/tool.conf\n"
              "/sysroot/ostree/deploy/os/var/log/messages -> /var/log/messages\n" +
                  record + record + record);
}

const std::string kOpenFailed = "2|open file /ostree/pkgs/system-ovl.conf failed: ";

INSTANTIATE_TEST_SUITE_P(
    Cases, UnusableConfigInPlaceTest,
    testing::Values(
        InPlaceCase{"fifo",
                    [](const std::string &path) { ASSERT_EQ(mkfifo(path.c_str(), 0600), 0); },
                    kOpenFailed + "Is a FIFO.\n"},
        InPlaceCase{"directory",
                    [](const std::string &path) { ASSERT_EQ(mkdir(path.c_str(), 0700), 0); },
                    kOpenFailed + "Is a directory.\n"},
        InPlaceCase{"sparse_file_of_1GiB",
                    [](const std::string &path) {
                        MountSandbox::writeFile(path, quelt_test::kToolsOverlayConfig);
                        ASSERT_EQ(truncate(path.c_str(), off_t{1} << 30), 0);
                    },
                    kOpenFailed + "larger than 1048576 bytes.\n"},
        InPlaceCase{"variables_naming_each_other",
                    [](const std::string &path) { MountSandbox::writeFile(path, namingEachOther()); },
                    "3|The result of calculating the PathPre variable is longer than 65536 "
                    "bytes\n"}),
    quelt_test::CaseName());

} // namespace
