#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "case_name.h"
#include "call_budget.h"
#include "image_boots.h"
#include "normalize_calls.h"
#include "mount_sandbox.h"
#include "normalize_log.h"
#include "quelt_core.h"

namespace {

const char *const kInput = "1|pathNormalize|input path : ";
const char *const kReturn = "1|pathNormalize|return path : ";

// An accepted call leaves exactly these two records, input before result, even when the path comes
// back unchanged.
std::string acceptedLog(const std::string &input, const std::string &result)
{
    return kInput + input + "\n" + kReturn + result + "\n";
}

using PathNormalizeTest = quelt_test::EntryPointTest;

struct ArgumentCase {
    const char *name;
    std::optional<std::string> path;  // nullopt: a NULL pointer
    std::optional<std::string> result;
    std::string log;  // the pathNormalize records, in order
    int error = 0;    // errno after a refusal, whatever the log function did to it
};

class PathNormalizeArgumentTest : public PathNormalizeTest,
                                  public testing::WithParamInterface<ArgumentCase> {};

TEST_P(PathNormalizeArgumentTest, ChecksTheArgumentAndLogsEachStep)
{
    const ArgumentCase &c = GetParam();
    errno = 0;
    EXPECT_EQ(quelt_test::normalizePath(c.path ? c.path->c_str() : nullptr), c.result);
    if (!c.result) {
        EXPECT_EQ(errno, c.error);
    }
    EXPECT_EQ(quelt_test::transcriptOf("pathNormalize"), c.log);
    EXPECT_TRUE(quelt_test::recordsWellFormed());
}

// This warning stands alone, with no input record before it, so the dot check comes before the
// input is logged.
std::string dotted(const std::string &path)
{
    return "2|pathNormalize|input path contains dot components (. or ..), returning original "
           "path: " + path + "\n";
}

const std::string kInvalid = "3|pathNormalize|input path is invalid (null or empty)\n";
// The sizes include the leading slash and straddle the entry point's limit: 4095 bytes are
// accepted, 4096 refused. The engine's own limit is one byte higher.
const std::string k4095 = "/" + std::string(4094, 'n');
const std::string k4096 = "/" + std::string(4095, 'n');

INSTANTIATE_TEST_SUITE_P(
    Cases, PathNormalizeArgumentTest,
    testing::Values(
        ArgumentCase{"null", std::nullopt, std::nullopt, kInvalid, EINVAL},
        ArgumentCase{"empty", "", std::nullopt, kInvalid, EINVAL},
        ArgumentCase{"dot_inside", "/usr/./lib", std::nullopt, dotted("/usr/./lib"), EINVAL},
        ArgumentCase{"dot_dot_at_end", "/usr/lib/..", std::nullopt, dotted("/usr/lib/.."), EINVAL},
        ArgumentCase{"dot_dot_first", "../etc", std::nullopt, dotted("../etc"), EINVAL},
        ArgumentCase{"dot_dot_alone", "..", std::nullopt, dotted(".."), EINVAL},
        ArgumentCase{"single_dot", ".", ".", acceptedLog(".", ".")},
        ArgumentCase{"relative", "etc/passwd", "etc/passwd", acceptedLog("etc/passwd", "etc/passwd")},
        ArgumentCase{"root", "/", "/", acceptedLog("/", "/")},
        ArgumentCase{"names_with_dots", "/quelt-none/..b/.../c", "/quelt-none/..b/.../c",
                     acceptedLog("/quelt-none/..b/.../c", "/quelt-none/..b/.../c")},
        ArgumentCase{"tmproot", "/tmproot/quelt-none", "/sysroot/quelt-none",
                     acceptedLog("/tmproot/quelt-none", "/sysroot/quelt-none")},
        // /tmp on the test machine is no link to /var/tmp: no fold.
        ArgumentCase{"var_alias", "/var/tmp/quelt-none", "/var/tmp/quelt-none",
                     acceptedLog("/var/tmp/quelt-none", "/var/tmp/quelt-none")},
        ArgumentCase{"bytes_4095", k4095, k4095, acceptedLog(k4095, k4095)},
        ArgumentCase{"bytes_4096", k4096, std::nullopt,
                     kInput + k4096 + "\n3|pathNormalize|input path is too long: " + k4096 +
                         "\n",
                     ENAMETOOLONG}),
    quelt_test::CaseName());

// A disk mounted at <top>/sysroot, its deployment's var bound at <top>/var,
// a second disk mounted at <top>/data and again at <top>/srv/data.
TEST_F(PathNormalizeTest, MapsContentOntoTheMountPointsShowingIt)
{
    QUELT_REQUIRE_MOUNTS();
    quelt_test::MountSandbox sandbox;
    const quelt_test::HostImageLayout layout(sandbox);
    // Covers content below a mount, the mount's own root and paths that must stay. Appending
    // "ious/x" gives a sibling name that merely starts with the same bytes as deployVar, so it
    // must not be mapped.
    const struct {
        std::string path, expected;
    } cases[] = {
        {layout.deployVar + "/log/messages", layout.var + "/log/messages"},
        {layout.deployVar, layout.var},
        {layout.srvData + "/f", layout.data + "/f"},
        {layout.deployVar + "ious/x", layout.deployVar + "ious/x"},
        {layout.var + "/log", layout.var + "/log"},
        {layout.deployment + "/etc/passwd", layout.deployment + "/etc/passwd"},
    };
    // Collected over the whole loop and compared once, so a missing, extra or misplaced
    // pathNormalize record in any of the calls fails the test.
    std::string expectedLog;
    for (const auto &c : cases) {
        EXPECT_EQ(quelt_test::normalizePath(c.path.c_str()), c.expected) << c.path;
        expectedLog += acceptedLog(c.path, c.expected);
    }
    EXPECT_EQ(quelt_test::transcriptOf("pathNormalize"), expectedLog);
    EXPECT_TRUE(quelt_test::recordsWellFormed());
}

TEST_F(PathNormalizeTest, SeesMountsAsTheyAreAtTheTimeOfTheCall)
{
    QUELT_REQUIRE_MOUNTS();
    quelt_test::MountSandbox sandbox;
    const quelt_test::HostImageLayout layout(sandbox);
    const std::string path = layout.deployVar + "/log/messages";
    // An ASSERT, because the check after the unmount would prove nothing if the path had never
    // been mapped to begin with.
    ASSERT_EQ(quelt_test::normalizePath(path.c_str()), layout.var + "/log/messages");
    sandbox.unmount(layout.var);
    EXPECT_EQ(quelt_test::normalizePath(path.c_str()), path);
}

class ChrootNormalizeTest : public PathNormalizeTest,
                            public testing::WithParamInterface<quelt_test::ImageLayoutKind> {};

const std::string kDeployment = "/sysroot/ostree/deploy/os/deploy/abc.0";

// Paths of what a variant adds to the system and their answers.
std::vector<std::pair<std::string, std::string>> variantCases(const quelt_test::ImageLayoutKind &kind)
{
    using V = quelt_test::ImageVariant;
    const bool booted = kind.boot == quelt_test::ImageBoot::Booted;
    switch (kind.variant) {
    case V::Plain:
    case V::Subvolume:
    case V::PrivateDev:
        break;
    case V::CoveredPlaces:
        // Nothing outside /sysroot shows what lies below the covered places.
        return {{"/sysroot/ostree/deploy/os/var/home/alice/x", "/sysroot/ostree/deploy/os/var/home/alice/x"},
                {kDeployment + "/etc/machine-id", kDeployment + "/etc/machine-id"},
                {"/sysroot/ostree/deploy/os/var/lib/machine-id", "/etc/machine-id"},
                {"/sysroot/ostree/deploy/os/var/mnt/img/f", "/sysroot/ostree/deploy/os/var/mnt/img/f"},
                {kDeployment + "/usr/lib/copied-up", kDeployment + "/usr/lib/copied-up"},
                {"/var/tmp/usr-ovl/upper/lib/copied-up", "/var/tmp/usr-ovl/upper/lib/copied-up"}};
    case V::DataDisk:
        // Booted, the bind below /sysroot shows at /var/lib/db too, and a
        // bind of the very directory comes before the disk's whole mount.
        return {{"/srv/data/db/f", booted ? "/var/lib/db/f" : "/srv/data/db/f"},
                {"/sysroot/ostree/deploy/os/var/lib/db/f", booted ? "/var/lib/db/f" : "/srv/data/db/f"},
                {"/var/lib/db/f", "/var/lib/db/f"}};
    case V::RemovedSourceNode:
        return {{"/mnt/second/sub/readme", "/srv/sub/readme"},
                {"/srv/sub/readme", "/srv/sub/readme"},
                {"/mnt/second/readme", "/mnt/second/readme"}};
    case V::DiskTwice:
        return {{"/mnt/sys/ostree/deploy/os/var/log/messages", "/var/log/messages"},
                {"/mnt/sys/ostree/deploy/os/deploy/abc.0/etc/passwd", "/etc/passwd"}};
    case V::SecondDisk:
        return {{"/sysroot/extra/home/readme", "/home/readme"},
                {"/sysroot/extra/srv/x", "/srv/extra/x"},
                {"/home/readme", "/home/readme"}};
    case V::NonRecursiveBinds:
        // /m/inner is the directory of the disk below /media/inner, not
        // what /media/inner shows.
        return {{"/sysroot/data/inner/readme", "/media/inner/readme"},
                {kDeployment + "/media/inner/readme", "/media/inner/readme"},
                {"/m/inner/x", "/m/inner/x"}};
    case V::StackedMounts:
        // The bind tucked beneath /mnt/t shows nothing: its source stays.
        return {{"/sysroot/data/under/readme", "/sysroot/data/under/readme"},
                {"/sysroot/data/top/readme", "/mnt/t/readme"},
                {kDeployment + "/mnt/t/readme", "/mnt/t/readme"}};
    }
    return {};
}

// The same system as the root of a chroot: the deployment is "/". A batch
// of the same paths gives the same answers. Booted, the mounts below / show
// again below the deployment in /sysroot, and the answers stay the same;
// so do they in every variant, which adds answers of its own.
TEST_P(ChrootNormalizeTest, MapsTheDeploymentOfAChrootOntoItsRootAndFoldsVarAliases)
{
    QUELT_REQUIRE_MOUNTS();
    quelt_test::MountSandbox sandbox;
    const quelt_test::ChrootImageLayout layout(sandbox, GetParam());
    const std::string deployVar = "/sysroot/ostree/deploy/os/var";
    std::vector<std::pair<std::string, std::string>> cases = {
        {kDeployment + "/etc/passwd", "/etc/passwd"},
        {kDeployment, "/"},
        {"/tmproot/ostree/deploy/os/deploy/abc.0/usr/lib", "/usr/lib"},
        {deployVar + "/log/messages", "/var/log/messages"},
        // /tmp is no link to /var/tmp here: the answer stays below /var.
        {deployVar + "/tmp/x", "/var/tmp/x"},
        {kDeployment + "//etc", "/etc"},
        {"/etc/passwd", "/etc/passwd"},
        {"/var/lib/x", "/var/lib/x"},
    };
    // Booted, the deployment's var shows /var (a propagated copy). Private,
    // it is an empty directory of the disk that /var covers.
    if (GetParam().boot == quelt_test::ImageBoot::Booted)
        cases.push_back({kDeployment + "/var/opt/x", "/var/opt/x"});
    // With /usr an overlay of its own, the deployment's usr is covered.
    if (GetParam().variant == quelt_test::ImageVariant::CoveredPlaces)
        cases[2].second = kDeployment + "/usr/lib";
    for (const auto &c : variantCases(GetParam()))
        cases.push_back(c);
    std::string expected;
    for (const auto &c : cases)
        expected += c.second + "\n";
    std::string expectedLog;
    for (const auto &c : cases)
        expectedLog += acceptedLog(c.first, c.second);

    const std::string out = quelt_test::runInChroot(layout.root, [&cases] {
        quelt_test::refillCallBudget();
        quelt_test::clearLog();
        std::string results;
        quelt_test::BatchEntries batch;
        for (const auto &c : cases) {
            results += quelt_test::normalizePath(c.first.c_str()).value_or("(refused)") + "\n";
            batch.push_back(c.first);
        }
        results += "--\n" + quelt_test::transcriptOf("pathNormalize") + "--\n";
        for (const std::string &path :
             quelt_test::normalizeBatch(batch).value_or(std::vector<std::string>{"(refused)"}))
            results += path + "\n";
        return results;
    });
    EXPECT_EQ(out, expected + "--\n" + expectedLog + "--\n" + expected);
}

INSTANTIATE_TEST_SUITE_P(Layouts, ChrootNormalizeTest, quelt_test::imageLayouts(),
                         quelt_test::imageLayoutTestName);

} // namespace
