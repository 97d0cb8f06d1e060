/*
 * Builds small image-based systems from loop disks and mounts. Both constructors put the same tree
 * on an ext4 disk; the host layout then shows it below the sandbox's top, while the chroot layout
 * binds the deployment as a root directory and mounts the rest inside it. The order of the mounts
 * matters, because later ones lie on, or take their source from, earlier ones. The overlay helper
 * expects a finished chroot layout.
 */
#include "image_layout.h"

#include <sys/mount.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

namespace quelt_sandbox {

namespace {

// Takes the reason from errno, so it has to be called right after the failing call.
std::runtime_error systemError(const std::string &what)
{
    return std::runtime_error(what + ": " + std::strerror(errno));
}

const char *const kDeployment = "/ostree/deploy/os/deploy/abc.0";
const char *const kDeployVar = "/ostree/deploy/os/var";

void makeImageTree(const std::string &diskRoot)
{
    const std::string deployment = diskRoot + kDeployment;
    for (const char *dir : {"/etc", "/usr/lib", "/ostree/pkgs", "/sysroot", "/var", "/proc",
                            "/dev", "/tmp", "/opt", "/srv", "/mnt"})
        MountSandbox::makeDirs(deployment + dir);
    // The deployment's own /var stays empty; the content goes to this separate directory, which
    // the chroot layout binds over it.
    for (const char *dir : {"/log", "/tmp", "/lib", "/opt", "/srv", "/mnt"})
        MountSandbox::makeDirs(diskRoot + kDeployVar + dir);
    MountSandbox::writeFile(deployment + "/etc/passwd", "root:x:0:0::/root:/bin/sh\n");
    MountSandbox::writeFile(diskRoot + kDeployVar + "/log/messages", "boot\n");
}

} // namespace

HostImageLayout::HostImageLayout(MountSandbox &sandbox)
{
    sysroot = sandbox.path("sysroot");
    sandbox.mount(sandbox.addDisk(), sysroot, "ext4");
    makeImageTree(sysroot);
    deployment = sysroot + kDeployment;
    deployVar = sysroot + kDeployVar;
    var = sandbox.path("var");
    sandbox.bind(deployVar, var);
    const std::string second = sandbox.addDisk();
    data = sandbox.path("data");
    srvData = sandbox.path("srv/data");
    sandbox.mount(second, data, "ext4");
    // The device is mounted a second time, not bound; both places show one file system, so a file
    // written below data also appears below srv/data.
    sandbox.mount(second, srvData, "ext4");
}

const char *imageBootName(ImageBoot boot)
{
    return boot == ImageBoot::Booted ? "Booted" : "Private";
}

ChrootImageLayout::ChrootImageLayout(MountSandbox &sandbox, ImageBoot boot)
{
    device = sandbox.addDisk(16);
    const std::string disk = sandbox.path("disk");
    sandbox.mount(device, disk, "ext4");
    makeImageTree(disk);
    root = sandbox.path("root");
    const bool booted = boot == ImageBoot::Booted;
    // Binds of a shared mount join its peer group: a mount made on any of
    // them is copied onto the others at the same place of the disk.
    if (booted && ::mount(nullptr, disk.c_str(), nullptr, MS_SHARED, nullptr) != 0)
        throw systemError("make " + disk + " shared");
    // The disk has to be shared before this bind: a bind of a mount that is still private would
    // start outside the peer group and receive no copies.
    sandbox.bind(disk + kDeployment, root);
    if (booted)
        sandbox.bind(disk, root + "/sysroot");
    else
        sandbox.mount(device, root + "/sysroot", "ext4");
    // The source is reached through the new /sysroot, so that mount must come first. Without it
    // the deployment's sysroot is an empty directory and the bind fails.
    sandbox.bind(root + "/sysroot" + kDeployVar, root + "/var");
    sandbox.mount("proc", root + "/proc", "proc");
    sandbox.bind("/dev", root + "/dev");
    if (!booted)
        return;
    sandbox.mount("tmpfs", root + "/tmp", "tmpfs");
    MountSandbox::writeFile(disk + "/data/share/readme", "shared\n");
    // The child changes its root but not its mount namespace, so the mount it makes remains after
    // it exits.
    runInChroot(root, [] {
        bindHere("/sysroot/data/share", "/mnt/share");
        return std::string();
    });
}

void bindHere(const std::string &source, const std::string &target)
{
    MountSandbox::makeDirs(target);
    if (::mount(source.c_str(), target.c_str(), nullptr, MS_BIND, nullptr) != 0)
        throw systemError("bind " + source + " at " + target);
}

// Deploy has to match the d1 directory that addToolsOverlay fills, and MergeDir the place where it
// mounts; the paths are those seen inside the chroot.
const char kToolsOverlayConfig[] =
    "[General]\n"
    "Deploy = d1\n"
    "Mode = normal\n"
    "[Overlay]\n"
    "StageSystem = /sysroot\n"
    "PathPre = <stage>/layers/<Deploy>\n"
    "[opt.tools-N]\n"
    "LowerDir = <PathPre>/tools-base : <PathPre>/tools-extra\n"
    "UpperDir = <PathPre>/tools-upper\n"
    "MergeDir = /opt/tools\n";

void addToolsOverlay(MountSandbox &sandbox, const ChrootImageLayout &layout)
{
    const std::string layers = layout.outside("/sysroot/layers/d1");
    // The layers are filled before the mount, since changing them under a mounted overlay has
    // undefined results. The work directory lies beside the upper layer because overlayfs needs
    // both on one file system.
    MountSandbox::writeFile(layers + "/tools-base/bin/tool", "base\n");
    MountSandbox::writeFile(layers + "/tools-extra/share/doc", "extra\n");
    MountSandbox::writeFile(layers + "/tools-upper/etc/tool.conf", "upper\n");
    sandbox.overlay({layers + "/tools-base", layers + "/tools-extra"}, layers + "/tools-upper",
                    layers + "/work", layout.outside("/opt/tools"));
}

} // namespace quelt_sandbox
