// The overlay half inside a whole system: a chroot with the mounts of an
// image-based system, a real overlay mount built from the layers that its
// /ostree/pkgs/system-ovl.conf lists, and pathNormalize of the shared
// library as callers load it.
#include <gtest/gtest.h>

#include <ostream>

#include <functional>
#include <memory>
#include <tuple>

#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>

#include "c_results.h"
#include "image_boots.h"
#include "log_capture.h"
#include "mount_sandbox.h"
#include "quelt_core.h"

namespace {

using quelt_test::MountSandbox;

const char kConfig[] = "/ostree/pkgs/system-ovl.conf";
const char kLayers[] = "/sysroot/layers/d1";

const char *const kToolsConfig = quelt_test::kToolsOverlayConfig;

// Inside the chroot: the normalized form of path, or "NULL".
std::string normalized(const std::string &path)
{
    return quelt_test::takeString(pathNormalize(path.c_str())).value_or("NULL");
}

// Inside the chroot: "path -> result" for each path, one per line.
std::string normalizedLines(const std::vector<std::string> &paths)
{
    std::string lines;
    for (const std::string &path : paths)
        lines += path + " -> " + normalized(path) + "\n";
    return lines;
}

// The records of the overlay configuration, without those of the entry
// point, whose course is not under test here.
std::string overlayRecords()
{
    std::string text;
    for (const quelt_test::LogRecord &r : quelt_test::logRecords())
        if (r.function == "parseConfig" || r.function == "getOverlayMountMappings")
            text += std::to_string(r.level) + "|" + r.function + "|" + r.message + "\n";
    return text;
}

// The chroot, its tools overlay and a bind of the upper layer, brought up
// in the way the test names.
class OverlayChroot : public testing::Test {
protected:
    void bringUp(const quelt_test::ImageLayoutKind &kind)
    {
        if (!quelt_test::canMount())
            GTEST_SKIP() << "needs root and a private mount namespace";
        sandbox = std::make_unique<MountSandbox>();
        layout = std::make_unique<quelt_test::ChrootImageLayout>(*sandbox, kind);
        quelt_test::addToolsOverlay(*sandbox, *layout);
        const std::string layers = layout->outside(kLayers);
        // A bind mount of the upper layer: its source is an overlay layer too.
        sandbox->bind(layers + "/tools-upper", layout->outside("/mnt/upper"));
    }

    void writeConfig(const std::string &content)
    {
        MountSandbox::writeFile(layout->outside(kConfig), content);
    }

    // Runs body in the chroot with a fresh log; returns its text.
    std::string inChroot(const std::function<std::string()> &body)
    {
        return quelt_test::runInChroot(layout->root, [&body] {
            quelt_test::clearLog();
            return body();
        });
    }

    std::unique_ptr<MountSandbox> sandbox;
    std::unique_ptr<quelt_test::ChrootImageLayout> layout;
};

class OverlayNormalizeTest : public OverlayChroot,
                             public testing::WithParamInterface<quelt_test::ImageLayoutKind> {
protected:
    void SetUp() override { bringUp(GetParam()); }

    // Where the disk shows a path of it: at /mnt/sys where the layout
    // mounts it a second time there, else below /sysroot.
    std::string onTheDisk(const std::string &path) const
    {
        return (GetParam().variant == quelt_test::ImageVariant::DiskTwice ? "/mnt/sys"
                                                                           : "/sysroot") +
               path;
    }
};

const std::vector<std::string> kProbes{
    "/sysroot/layers/d1/tools-base/bin/tool",
    "/sysroot/layers/d1/tools-extra/share/doc",
    "/sysroot/layers/d1/tools-upper/etc/tool.conf",
    "/sysroot/ostree/deploy/os/var/log/messages",
};

TEST_P(OverlayNormalizeTest, LayersNormalizeToTheMergedDirectory)
{
    writeConfig(kToolsConfig);
    const std::string out = inChroot([] {
        std::string text = normalizedLines(kProbes);
        // The merged paths name the layers' files through the real overlay.
        for (const char *merged : {"/opt/tools/bin/tool", "/opt/tools/share/doc",
                                   "/opt/tools/etc/tool.conf"})
            text += std::string(merged) + (access(merged, R_OK) == 0 ? " exists\n" : " missing\n");
        return text + overlayRecords();
    });
    EXPECT_EQ(out,
              "/sysroot/layers/d1/tools-base/bin/tool -> /opt/tools/bin/tool\n"
              "/sysroot/layers/d1/tools-extra/share/doc -> /opt/tools/share/doc\n"
              // The overlay entry wins over the bind mount at /mnt/upper.
              "/sysroot/layers/d1/tools-upper/etc/tool.conf -> /opt/tools/etc/tool.conf\n"
              "/sysroot/ostree/deploy/os/var/log/messages -> /var/log/messages\n"
              "/opt/tools/bin/tool exists\n"
              "/opt/tools/share/doc exists\n"
              "/opt/tools/etc/tool.conf exists\n");
}

// A configuration written by hand: directories with trailing slashes, and
// a second overlay whose merged directory has one too.
TEST_P(OverlayNormalizeTest, DirectoriesWrittenWithTrailingSlashesMapAsWithout)
{
    writeConfig("[General]\nDeploy = d1\nMode = normal\n"
                "[Overlay]\nStageSystem = /sysroot/\nPathPre = <stage>layers/<Deploy>\n"
                "[opt.tools-N]\n"
                "LowerDir = <PathPre>/tools-base/ : <PathPre>/tools-extra//\n"
                "UpperDir = <PathPre>/tools-upper/\n"
                "MergeDir = /opt/tools/\n"
                "[srv.more-N]\nLowerDir = <PathPre>/more\nMergeDir = /srv/more/\n");
    const std::string out = inChroot([] {
        return normalizedLines({"/sysroot/layers/d1/tools-base/bin/tool",
                                "/sysroot/layers/d1/tools-base",
                                "/sysroot/layers/d1/tools-extra/share/doc",
                                "/sysroot/layers/d1/tools-upper/etc/tool.conf",
                                "/sysroot/layers/d1/more/x",
                                "/sysroot/layers/d1/more"}) +
               overlayRecords();
    });
    EXPECT_EQ(out,
              "/sysroot/layers/d1/tools-base/bin/tool -> /opt/tools/bin/tool\n"
              "/sysroot/layers/d1/tools-base -> /opt/tools\n"
              "/sysroot/layers/d1/tools-extra/share/doc -> /opt/tools/share/doc\n"
              "/sysroot/layers/d1/tools-upper/etc/tool.conf -> /opt/tools/etc/tool.conf\n"
              // No overlay is mounted at /srv/more: its layer maps nowhere,
              // and stays on the disk (which one variant mounts at /mnt/sys
              // as well, outside /sysroot).
              "/sysroot/layers/d1/more/x -> " + onTheDisk("/layers/d1/more/x") + "\n" +
              "/sysroot/layers/d1/more -> " + onTheDisk("/layers/d1/more") + "\n");
}

struct UnusableCase {
    std::string name;
    bool write;  // false: no configuration file at all
    std::string content;
    std::string record;  // logged once by every call
};

void PrintTo(const UnusableCase &c, std::ostream *os)
{
    *os << c.name;
}

class OverlayUnusableConfigTest
    : public OverlayChroot,
      public testing::WithParamInterface<std::tuple<quelt_test::ImageLayoutKind, UnusableCase>> {
protected:
    void SetUp() override { bringUp(std::get<0>(GetParam())); }
    const UnusableCase &unusable() const { return std::get<1>(GetParam()); }

    // Where the disk shows a path of it (see OverlayNormalizeTest).
    std::string onTheDisk(const std::string &path) const
    {
        return (std::get<0>(GetParam()).variant == quelt_test::ImageVariant::DiskTwice
                    ? "/mnt/sys"
                    : "/sysroot") +
               path;
    }
};

TEST_P(OverlayUnusableConfigTest, BindMappingsGoOnAlone)
{
    if (unusable().write)
        writeConfig(unusable().content);
    const std::string out = inChroot([] {
        const std::string lines = normalizedLines(kProbes);  // before the records are read
        return lines + overlayRecords();
    });
    std::string records;
    for (size_t call = 0; call < kProbes.size(); ++call)
        records += unusable().record;
    EXPECT_EQ(out,
              "/sysroot/layers/d1/tools-base/bin/tool -> " +
                  onTheDisk("/layers/d1/tools-base/bin/tool") + "\n" +
                  "/sysroot/layers/d1/tools-extra/share/doc -> " +
                  onTheDisk("/layers/d1/tools-extra/share/doc") + "\n" +
              "/sysroot/layers/d1/tools-upper/etc/tool.conf -> /mnt/upper/etc/tool.conf\n"
              "/sysroot/ostree/deploy/os/var/log/messages -> /var/log/messages\n" +
                  records);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, OverlayUnusableConfigTest,
    testing::Combine(quelt_test::imageLayouts(), testing::Values(
        UnusableCase{"Missing", false, "",
                     "2|parseConfig|open file /ostree/pkgs/system-ovl.conf failed.\n"},
        UnusableCase{"WithoutOverlaySection", true, "[General]\nMode = normal\n",
                     "3|parseConfig|Lack of necessary sections (General or Overlay)\n"},
        UnusableCase{"CrLfLineEnds", true, "[General]\r\nMode = normal\r\n[Overlay]\r\n",
                     "3|parseConfig|It was found that there was no section before the "
                     "key-value pair\n"},
        UnusableCase{"NoMergeDir", true,
                     "[General]\nMode = normal\n[Overlay]\n"
                     "[opt.tools-N]\nLowerDir = /sysroot/layers/d1/tools-base\n",
                     "2|getOverlayMountMappings|in section opt/tools-N MergeDir was not "
                     "found or its value is empty\n"})),
    [](const testing::TestParamInfo<OverlayUnusableConfigTest::ParamType> &info) {
        return quelt_test::imageLayoutName(std::get<0>(info.param)) +
               std::get<1>(info.param).name;
    });

TEST_P(OverlayNormalizeTest, EveryCallReadsTheFileAnew)
{
    const std::string probe = "/sysroot/layers/d1/tools-upper/etc/tool.conf";
    const std::string out = inChroot([&probe] {
        std::string text = normalized(probe) + "\n";
        MountSandbox::writeFile(kConfig, kToolsConfig);
        text += normalized(probe) + "\n";
        std::string moved = kToolsConfig;
        moved.replace(moved.find("/opt/tools"), 10, "/srv/tools");
        MountSandbox::writeFile(kConfig, moved);
        text += normalized(probe) + "\n";
        if (unlink(kConfig) != 0)
            text += "unlink failed\n";
        return text + normalized(probe) + "\n";
    });
    // No overlay is mounted at /srv/tools: while the file names it, the
    // layer maps nowhere and the bind at /mnt/upper shows it.
    EXPECT_EQ(out,
              "/mnt/upper/etc/tool.conf\n"
              "/opt/tools/etc/tool.conf\n"
              "/mnt/upper/etc/tool.conf\n"
              "/mnt/upper/etc/tool.conf\n");
}

// A layer maps only while an overlay is on top at its merged directory:
// not once the overlay is unmounted, nor while a tmpfs covers it.
TEST_P(OverlayNormalizeTest, LayersMapOnlyWhileTheirOverlayIsOnTopAtTheMergedDirectory)
{
    writeConfig(kToolsConfig);
    const std::string probe = std::string(kLayers) + "/tools-base/bin/tool";
    const std::string out = inChroot([&probe] {
        std::string text = normalized(probe) + "\n";
        // A namespace of its own, so that the sandbox keeps its mounts.
        if (unshare(CLONE_NEWNS) != 0 ||
            mount(nullptr, "/", nullptr, MS_PRIVATE | MS_REC, nullptr) != 0)
            return std::string("no namespace of its own");
        if (mount("tmpfs", "/opt/tools", "tmpfs", 0, nullptr) != 0)
            return std::string("cannot cover /opt/tools");
        text += normalized(probe) + "\n";
        if (umount("/opt/tools") != 0 || umount("/opt/tools") != 0)
            return std::string("cannot unmount /opt/tools");
        return text + normalized(probe) + "\n";
    });
    const std::string onDisk = onTheDisk("/layers/d1/tools-base/bin/tool");
    EXPECT_EQ(out, "/opt/tools/bin/tool\n" + onDisk + "\n" + onDisk + "\n");
}

// A layer's content is the layer wherever it is shown: an upper layer
// listed where it lies below /sysroot, asked for as /var shows it, and a
// lower layer that is a bind of another directory, asked for as that
// directory.
TEST_P(OverlayNormalizeTest, LayersMapWhereverTheirContentIsShown)
{
    const std::string var = layout->outside("/sysroot/ostree/deploy/os/var/lib/ovl");
    for (const char *dir : {"/lower", "/upper", "/work"})
        MountSandbox::makeDirs(var + dir);
    MountSandbox::writeFile(var + "/upper/x", "upper\n");
    sandbox->overlay({var + "/lower"}, var + "/upper", var + "/work", layout->outside("/srv/ovl"));
    MountSandbox::writeFile(layout->outside("/sysroot/data/base/bin/t"), "base\n");
    const std::string d2 = layout->outside("/sysroot/layers/d2");
    for (const char *dir : {"/base", "/upper", "/work"})
        MountSandbox::makeDirs(d2 + dir);
    sandbox->bind(layout->outside("/sysroot/data/base"), d2 + "/base");
    sandbox->overlay({d2 + "/base"}, d2 + "/upper", d2 + "/work", layout->outside("/srv/based"));
    writeConfig("[General]\nMode = normal\n[Overlay]\n"
                "[srv.ovl-N]\nLowerDir = /sysroot/ostree/deploy/os/var/lib/ovl/lower\n"
                "UpperDir = /sysroot/ostree/deploy/os/var/lib/ovl/upper\nMergeDir = /srv/ovl\n"
                "[srv.based-N]\nLowerDir = /sysroot/layers/d2/base\n"
                "UpperDir = /sysroot/layers/d2/upper\nMergeDir = /srv/based\n");
    const std::string out = inChroot([] {
        return normalizedLines({"/var/lib/ovl/upper/x",
                                "/sysroot/ostree/deploy/os/var/lib/ovl/upper/x",
                                "/sysroot/data/base/bin/t", "/sysroot/layers/d2/base/bin/t"});
    });
    EXPECT_EQ(out, "/var/lib/ovl/upper/x -> /srv/ovl/x\n"
                   "/sysroot/ostree/deploy/os/var/lib/ovl/upper/x -> /srv/ovl/x\n"
                   "/sysroot/data/base/bin/t -> /srv/based/bin/t\n"
                   "/sysroot/layers/d2/base/bin/t -> /srv/based/bin/t\n");
}

// On an image-based system /opt is a link to var/opt: an overlay mounted
// at /opt/tools has the mount point /var/opt/tools, and the configuration
// that names /opt/tools maps its layers there all the same.
TEST(OverlayBelowALinkTest, AMergedDirectoryBelowAVarAliasIsFoundMounted)
{
    if (!quelt_test::canMount())
        GTEST_SKIP() << "needs root and a private mount namespace";
    MountSandbox sandbox;
    const quelt_test::ChrootImageLayout layout(sandbox);
    ASSERT_EQ(rmdir(layout.outside("/opt").c_str()), 0);
    ASSERT_EQ(symlink("var/opt", layout.outside("/opt").c_str()), 0);
    const std::string layers = layout.outside(kLayers);
    MountSandbox::writeFile(layers + "/tools-base/bin/tool", "base\n");
    for (const char *dir : {"/tools-extra", "/tools-upper", "/work"})
        MountSandbox::makeDirs(layers + dir);
    sandbox.overlay({layers + "/tools-base", layers + "/tools-extra"}, layers + "/tools-upper",
                    layers + "/work", layout.outside("/var/opt/tools"));
    MountSandbox::writeFile(layout.outside(kConfig), kToolsConfig);
    const std::string out = quelt_test::runInChroot(layout.root, [] {
        return normalized(std::string(kLayers) + "/tools-base/bin/tool") + "\n" +
               (access("/opt/tools/bin/tool", R_OK) == 0 ? "shown\n" : "missing\n");
    });
    EXPECT_EQ(out, "/opt/tools/bin/tool\nshown\n");
}

INSTANTIATE_TEST_SUITE_P(Layouts, OverlayNormalizeTest, quelt_test::imageLayouts(),
                         quelt_test::imageLayoutTestName);

} // namespace
