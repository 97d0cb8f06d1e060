/*
 * Builds the demonstration's system inside a sandbox it is handed, describes it for people, and
 * supplies the paths to run when none are given. The constructor does all the building, so a
 * DemoLayout that exists is complete. The description and the path lists are fixed text apart from
 * the device name, so a change to the layout has to be carried over to them by hand.
 */
#include "demo_layout.h"

namespace quelt_tool {

namespace {

using quelt_sandbox::MountSandbox;

const char kLayers[] = "/sysroot/layers/d1";
// A path as seen inside the chroot; outside() turns it into the one to write to from here.
const char kConfigPath[] = "/ostree/pkgs/system-ovl.conf";

} // namespace

// The sandbox is only referenced and must outlive this object. If checkpoint throws, layout_ is
// released but the mounts remain the sandbox's to undo.
DemoLayout::DemoLayout(MountSandbox &sandbox, const std::function<void()> &checkpoint)
    : sandbox_(sandbox)
{
    layout_ = std::make_unique<quelt_sandbox::ChrootImageLayout>(
        sandbox_, quelt_sandbox::ImageBoot::Booted);
    checkpoint();
    quelt_sandbox::addToolsOverlay(sandbox_, *layout_);
    MountSandbox::writeFile(layout_->outside(kConfigPath), quelt_sandbox::kToolsOverlayConfig);
    checkpoint();
}

std::vector<std::string> DemoLayout::description() const
{
    const std::string layers = kLayers;
    return {
        "  /sysroot      ext4 image on " + device() + ", the whole disk",
        "  /             bind of /sysroot/ostree/deploy/os/deploy/abc.0, the root of a chroot",
        "  /var          bind of /sysroot/ostree/deploy/os/var",
        "  /opt/tools    overlay of layers in " + layers +
            ": lower tools-base:tools-extra, upper tools-upper",
        "  /proc, /dev   proc, and a bind of the host's /dev",
        "  /tmp          a tmpfs",
        "  /mnt/share    bind of /sysroot/data/share, made from inside after boot",
        "  " + std::string(kConfigPath) + "  lists them in section [opt.tools-N], mode normal",
        "The disk's mount is shared, as on a booted system, so each mount below / shows",
        "again below the deployment in /sysroot, e.g. /mnt/share also at",
        "  /sysroot/ostree/deploy/os/deploy/abc.0/mnt/share",
        "The library takes such a propagated copy for the mount it copies.",
    };
}

const std::vector<std::string> &demoPaths()
{
    // Covers different outcomes: /var/tmp/build.log below the deployment's var ends as
    // /tmp/build.log, while the relative etc/hosts is handed back unchanged.
    static const std::vector<std::string> paths = {
        "/sysroot/ostree/deploy/os/deploy/abc.0/etc/passwd",
        "/sysroot/ostree/deploy/os/var/log/messages",
        "/tmproot/ostree/deploy/os/var/lib/demo/state",
        "/sysroot/ostree/deploy/os/var/tmp/build.log",
        "/sysroot/layers/d1/tools-base/bin/tool",
        "/sysroot/layers/d1/tools-upper/etc/tool.conf",
        "/sysroot/data/share/readme",
        "/sysroot/ostree/deploy/os/deploy/abc.0/mnt/share/readme",
        "/proc/self/status",
        "/etc/hosts",
        "etc/hosts",
    };
    return paths;
}


const std::vector<std::string> &demoShownPaths()
{
    static const std::vector<std::string> paths = {
        "/opt/tools/etc/tool.conf",
        "/opt/tools/bin/tool",
        "/opt/tools/share/doc",
        "/var/log/messages",
    };
    return paths;
}

} // namespace quelt_tool
