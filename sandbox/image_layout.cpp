/*
 * Builds image-based systems from disks, binds and tmpfs mounts that a MountSandbox makes.
 * HostImageLayout and ChrootImageLayout both fill a mounted disk through makeImageTree first and
 * bind parts of it into place afterwards, so that those binds find their sources. The chroot
 * layout settles the propagation of the disk's mount before it binds from it, then adds the mounts
 * of its variant and records in boundDirs and coveredDirs which directories show elsewhere or are
 * hidden. addToolsOverlay works on a finished chroot layout, and imageLayoutKinds lists the
 * combinations of boot and variant to build.
 */
#include "image_layout.h"

#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

namespace quelt_sandbox {

namespace {

// Reads errno, so it has to be called straight after the failed system call, before another call
// can set errno anew.
std::runtime_error systemError(const std::string &what)
{
    return std::runtime_error(what + ": " + std::strerror(errno));
}

// Both paths start with a slash and are relative to the top of the system's tree, so they can
// follow a mount point outside as well as "/sysroot" inside the chroot.
const char *const kDeployment = "/ostree/deploy/os/deploy/abc.0";
const char *const kDeployVar = "/ostree/deploy/os/var";

// Fills the tree under diskRoot, which is the top of the mounted disk or, for a subvolume, a
// directory on it. The empty directories of the deployment serve as mount points later.
void makeImageTree(const std::string &diskRoot)
{
    const std::string deployment = diskRoot + kDeployment;
    for (const char *dir : {"/etc", "/usr/lib", "/ostree/pkgs", "/sysroot", "/var", "/proc",
                            "/dev", "/tmp", "/opt", "/srv", "/mnt"})
        MountSandbox::makeDirs(deployment + dir);
    // The stateroot's var is bound over the deployment's own /var, so whatever should show at /var
    // has to be made here.
    for (const char *dir : {"/log", "/tmp", "/lib", "/opt", "/srv", "/mnt"})
        MountSandbox::makeDirs(diskRoot + kDeployVar + dir);
    MountSandbox::writeFile(deployment + "/etc/passwd", "root:x:0:0::/root:/bin/sh\n");
    MountSandbox::writeFile(diskRoot + kDeployVar + "/log/messages", "boot\n");
}

} // namespace

// The disk is mounted before the tree is made; otherwise the tree would land in the directory
// below the mount point and be hidden by the mount.
HostImageLayout::HostImageLayout(MountSandbox &sandbox)
{
    sysroot = sandbox.path("sysroot");
    sandbox.mount(sandbox.addDisk(), sysroot, "ext4");
    makeImageTree(sysroot);
    deployment = sysroot + kDeployment;
    deployVar = sysroot + kDeployVar;
    var = sandbox.path("var");
    sandbox.bind(deployVar, var);
    // One addDisk call with two mounts of its result: data and srvData show the same file system,
    // so a file written below one appears below the other.
    const std::string second = sandbox.addDisk();
    data = sandbox.path("data");
    srvData = sandbox.path("srv/data");
    sandbox.mount(second, data, "ext4");
    sandbox.mount(second, srvData, "ext4");
}

const char *imageBootName(ImageBoot boot)
{
    return boot == ImageBoot::Booted ? "Booted" : "Private";
}

namespace {

const char *variantName(ImageVariant variant)
{
    // With no default case, compilers that warn about unhandled enumerators point out a variant
    // that has no name here.
    switch (variant) {
    case ImageVariant::Plain:
        return "";
    case ImageVariant::Subvolume:
        return "Subvolume";
    case ImageVariant::PrivateDev:
        return "PrivateDev";
    case ImageVariant::RemovedSourceNode:
        return "RemovedSourceNode";
    case ImageVariant::DiskTwice:
        return "DiskTwice";
    case ImageVariant::SecondDisk:
        return "SecondDisk";
    case ImageVariant::NonRecursiveBinds:
        return "NonRecursiveBinds";
    case ImageVariant::StackedMounts:
        return "StackedMounts";
    case ImageVariant::CoveredPlaces:
        return "CoveredPlaces";
    case ImageVariant::DataDisk:
        return "DataDisk";
    }
    return "";
}

// The type is a single flag such as MS_SHARED. Without MS_REC it changes only the mount at target,
// which must itself be a mount point, and leaves the mounts below it as they are.
void setPropagation(const std::string &target, unsigned long type)
{
    if (::mount(nullptr, target.c_str(), nullptr, type, nullptr) != 0)
        throw systemError("change the propagation of " + target);
}

// A second disk mounted at target through a block device node of its own,
// made in the sandbox and removed again: mountinfo names a source that is
// gone.
void mountThroughRemovedNode(MountSandbox &sandbox, const std::string &target)
{
    struct stat disk {};
    const std::string device = sandbox.addDisk();
    if (stat(device.c_str(), &disk) != 0)
        throw systemError("stat " + device);
    // A tmpfs of its own, so that the node opens whatever the options of
    // the file system below the sandbox.
    const std::string nodes = sandbox.path("nodes");
    sandbox.mount("tmpfs", nodes, "tmpfs");
    const std::string node = nodes + "/second";
    // st_rdev is the number of the device that the node stands for (st_dev would be that of the
    // file system holding the node), so the new node opens the same disk.
    if (mknod(node.c_str(), S_IFBLK | 0600, disk.st_rdev) != 0)
        throw systemError("mknod " + node);
    sandbox.mount(node, target, "ext4");
    // The mount holds the device itself, not its name, so it stays up once the node is gone.
    if (unlink(node.c_str()) != 0)
        throw systemError("unlink " + node);
}

// The mounts of ImageVariant::CoveredPlaces.
void coverPlaces(MountSandbox &sandbox, ChrootImageLayout &layout)
{
    // Both paths go through /sysroot, which still shows the disk's own directories after the
    // mounts below have covered their usual places.
    const std::string var = layout.outside("/sysroot") + kDeployVar;
    const std::string deployment = layout.outside("/sysroot") + kDeployment;
    MountSandbox::makeDirs(var + "/home/alice");
    sandbox.mount("tmpfs", layout.outside("/var/home"), "tmpfs");
    // Two files with different contents tell the places apart: /etc/machine-id reads "bound",
    // while the deployment's own file, reached through /sysroot, reads "own". The second file is
    // also the mount point, as a file can only be bound onto a file.
    MountSandbox::writeFile(var + "/lib/machine-id", "bound\n");
    MountSandbox::writeFile(deployment + "/etc/machine-id", "own\n");
    sandbox.bind(var + "/lib/machine-id", layout.outside("/etc/machine-id"));
    MountSandbox::makeDirs(var + "/mnt/img");
    sandbox.mount(sandbox.addDisk(), layout.outside("/var/mnt/img"), "ext4");
    // Overlayfs needs the upper and work directories on one file system; both lie on the system's
    // disk here.
    const std::string unlock = layout.outside("/var/tmp/usr-ovl");
    MountSandbox::makeDirs(unlock + "/upper");
    MountSandbox::makeDirs(unlock + "/work");
    sandbox.overlay({deployment + "/usr"}, unlock + "/upper", unlock + "/work",
                    layout.outside("/usr"));
    // Written through the overlay, so it lands in upper/lib/copied-up in /var/tmp/usr-ovl and the
    // deployment's usr on the disk stays without it.
    MountSandbox::writeFile(layout.outside("/usr/lib/copied-up"), "upper\n");
    // The first entry becomes /sysroot/ostree/deploy/os/var/home, an inside path without the root
    // prefix.
    for (const char *dir : {"/var/home", "/var/mnt/img"})
        layout.coveredDirs.push_back(std::string("/sysroot") + kDeployVar + dir);
    // Of /etc only the file machine-id is covered; the list names the directory that holds it.
    for (const char *dir : {"/etc", "/usr/lib"})
        layout.coveredDirs.push_back(std::string("/sysroot") + kDeployment + dir);
}

// The mounts of ImageVariant::DataDisk.
void addDataDisk(MountSandbox &sandbox, ChrootImageLayout &layout)
{
    const std::string data = layout.outside("/srv/data");
    sandbox.mount(sandbox.addDisk(), data, "ext4");
    // Has to follow the mount, so that db is made on the data disk, where the bind below takes it
    // from.
    MountSandbox::writeFile(data + "/db/readme", "db\n");
    const std::string bound = layout.outside("/sysroot") + kDeployVar + "/lib/db";
    MountSandbox::makeDirs(bound);
    sandbox.bind(data + "/db", bound);
    layout.boundDirs.push_back("/srv/data/db");
    layout.boundDirs.push_back(std::string("/sysroot") + kDeployVar + "/lib/db");
}

} // namespace

std::string imageLayoutName(const ImageLayoutKind &kind)
{
    // The plain variant has an empty name, so without this case the booted plain system would have
    // no name at all.
    if (kind.variant == ImageVariant::Plain)
        return imageBootName(kind.boot);
    return std::string(kind.boot == ImageBoot::Private ? "Private" : "") +
           variantName(kind.variant);
}

std::vector<ImageLayoutKind> imageLayoutKinds()
{
    using V = ImageVariant;
    // The list comes to fourteen kinds: these two, eight booted variants and four private ones.
    // StackedMounts appears only as booted and CoveredPlaces only as private.
    std::vector<ImageLayoutKind> kinds = {{ImageBoot::Private, V::Plain},
                                          {ImageBoot::Booted, V::Plain}};
    for (V variant : {V::Subvolume, V::PrivateDev, V::RemovedSourceNode, V::DiskTwice,
                      V::SecondDisk, V::NonRecursiveBinds, V::StackedMounts, V::DataDisk})
        kinds.push_back({ImageBoot::Booted, variant});
    // Private, /sysroot is a mount of the device of its own, but for a
    // subvolume, which only a bind shows; a disk mounted twice is two such
    // mounts side by side; mounts made later show nowhere else (booted,
    // each would show again below the deployment in /sysroot).
    for (V variant : {V::Subvolume, V::DiskTwice, V::CoveredPlaces, V::DataDisk})
        kinds.push_back({ImageBoot::Private, variant});
    return kinds;
}

ChrootImageLayout::ChrootImageLayout(MountSandbox &sandbox, ImageBoot boot)
    : ChrootImageLayout(sandbox, ImageLayoutKind{boot, ImageVariant::Plain})
{
}

// The steps depend on each other: propagation before the binds, the root before what is mounted
// below it, /sysroot before /var, and the variant's mounts last, when all the places they use
// exist.
ChrootImageLayout::ChrootImageLayout(MountSandbox &sandbox, const ImageLayoutKind &kind)
{
    device = sandbox.addDisk(16);
    const std::string disk = sandbox.path("disk");
    sandbox.mount(device, disk, "ext4");
    const bool subvolume = kind.variant == ImageVariant::Subvolume;
    const bool stacked = kind.variant == ImageVariant::StackedMounts;
    // The directory the system's mounts are binds of.
    std::string system = subvolume ? disk + "/root" : disk;
    makeImageTree(system);
    root = sandbox.path("root");
    // StackedMounts gets the shared mounts whatever kind.boot says.
    const bool booted = kind.boot == ImageBoot::Booted || stacked;
    // Binds of a shared mount join its peer group: a mount made on any of
    // them is copied onto the others at the same place of the disk.
    if (booted)
        setPropagation(disk, MS_SHARED);
    if (stacked) {
        // A bind of the disk made a slave of it and then shared: the binds
        // of it below are its peers and slaves of the disk, as the mounts
        // of a slave namespace are.
        system = sandbox.path("system");
        sandbox.bind(disk, system);
        // The order of the two calls counts. MS_SLAVE takes the bind out of the disk's peer group
        // and makes it receive from there; MS_SHARED then gives it a group of its own. Swapped, it
        // would end as a slave that is not shared, and the binds of it would not be peers.
        setPropagation(system, MS_SLAVE);
        setPropagation(system, MS_SHARED);
    }
    sandbox.bind(system + kDeployment, root);
    // For a subvolume a fresh mount of the device would show the whole disk, with the system down
    // in its /root directory.
    if (booted || subvolume)
        sandbox.bind(system, root + "/sysroot");
    else
        sandbox.mount(device, root + "/sysroot", "ext4");
    // The source is reached through the /sysroot just mounted, so this cannot move above it.
    sandbox.bind(root + "/sysroot" + kDeployVar, root + "/var");
    sandbox.mount("proc", root + "/proc", "proc");
    if (kind.variant == ImageVariant::PrivateDev)
        sandbox.mount("tmpfs", root + "/dev", "tmpfs");
    else
        sandbox.bind("/dev", root + "/dev");
    if (booted) {
        sandbox.mount("tmpfs", root + "/tmp", "tmpfs");
        MountSandbox::writeFile(root + "/sysroot/data/share/readme", "shared\n");
        runInChroot(root, [] {
            bindHere("/sysroot/data/share", "/mnt/share");
            return std::string();
        });
        boundDirs.push_back("/sysroot/data/share");
    }
    switch (kind.variant) {
    case ImageVariant::Plain:
    case ImageVariant::Subvolume:
    case ImageVariant::PrivateDev:
        break;
    case ImageVariant::RemovedSourceNode:
        mountThroughRemovedNode(sandbox, root + "/mnt/second");
        MountSandbox::writeFile(root + "/mnt/second/sub/readme", "second\n");
        sandbox.bind(root + "/mnt/second/sub", root + "/srv/sub");
        boundDirs.push_back("/mnt/second/sub");
        break;
    case ImageVariant::DiskTwice:
        sandbox.mount(device, root + "/mnt/sys", "ext4");
        break;
    case ImageVariant::SecondDisk:
        sandbox.mount(sandbox.addDisk(), root + "/sysroot/extra", "ext4");
        MountSandbox::writeFile(root + "/sysroot/extra/home/readme", "home\n");
        MountSandbox::makeDirs(root + "/sysroot/extra/srv");
        sandbox.bind(root + "/sysroot/extra/home", root + "/home");
        sandbox.bind(root + "/sysroot/extra/srv", root + "/srv/extra");
        boundDirs.push_back("/sysroot/extra/home");
        boundDirs.push_back("/sysroot/extra/srv");
        break;
    case ImageVariant::NonRecursiveBinds:
        MountSandbox::writeFile(root + "/sysroot/data/inner/readme", "inner\n");
        sandbox.bind(root + "/sysroot/data/inner", root + "/media/inner");
        // Comes after the bind at /media/inner on purpose of the order: with shared mounts, an
        // earlier /m would be a peer of the root and receive a copy of that mount at /m/inner.
        sandbox.bind(root + "/media", root + "/m");
        boundDirs.push_back("/sysroot/data/inner");
        break;
    case ImageVariant::StackedMounts:
        MountSandbox::writeFile(disk + "/data/top/readme", "top\n");
        MountSandbox::writeFile(disk + "/data/under/readme", "under\n");
        sandbox.bind(root + "/sysroot/data/top", root + "/mnt/t");
        // Made second, so that its copies find /mnt/t already taken in the system and go beneath.
        // There /mnt/t/readme reads "top", while the same place on the disk's own mount reads
        // "under".
        sandbox.bind(disk + "/data/under", disk + kDeployment + "/mnt/t");
        boundDirs.push_back("/sysroot/data/top");
        break;
    case ImageVariant::CoveredPlaces:
        // Uses outside(), so root must be set by now.
        coverPlaces(sandbox, *this);
        break;
    case ImageVariant::DataDisk:
        addDataDisk(sandbox, *this);
        break;
    }
}

void bindHere(const std::string &source, const std::string &target)
{
    MountSandbox::makeDirs(target);
    // MS_BIND without MS_REC: mounts that lie below source do not come along.
    if (::mount(source.c_str(), target.c_str(), nullptr, MS_BIND, nullptr) != 0)
        throw systemError("bind " + source + " at " + target);
}

// With Deploy = d1 and /sysroot as the stage, PathPre comes to /sysroot/layers/d1, the directory
// addToolsOverlay fills. The names of the layers and the merge directory have to stay the same in
// both.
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

// Each layer holds a file under a different path, so none hides another and /opt/tools shows all
// three; the contents "base", "extra" and "upper" tell which layer a file came from.
void addToolsOverlay(MountSandbox &sandbox, const ChrootImageLayout &layout)
{
    const std::string layers = layout.outside("/sysroot/layers/d1");
    MountSandbox::writeFile(layers + "/tools-base/bin/tool", "base\n");
    MountSandbox::writeFile(layers + "/tools-extra/share/doc", "extra\n");
    MountSandbox::writeFile(layers + "/tools-upper/etc/tool.conf", "upper\n");
    sandbox.overlay({layers + "/tools-base", layers + "/tools-extra"}, layers + "/tools-upper",
                    layers + "/work", layout.outside("/opt/tools"));
}

} // namespace quelt_sandbox
