// Image-based systems built in a mount sandbox: seen from the host root, and
// as the root of a chroot, either with every mount private or shaped like a
// booted system whose disk mount is shared, and with the shapes of disks and
// mounts that systems come up with beside the plain one (ImageVariant).
#ifndef QUELT_SANDBOX_IMAGE_LAYOUT_H
#define QUELT_SANDBOX_IMAGE_LAYOUT_H

#include <string>
#include <vector>

#include "quelt_sandbox.h"

namespace quelt_sandbox {

// The layout of an image-based system, on one disk, seen from the host root:
//   <top>/sysroot       the disk, whole
//   <top>/var           bind of <top>/sysroot/ostree/deploy/os/var
//   <top>/data          a second disk, whole
//   <top>/srv/data      the second disk again
// On the disk: ostree/deploy/os/deploy/abc.0/{etc,usr/lib,ostree/pkgs,opt,...}
// and ostree/deploy/os/var/{log,tmp,lib,opt}.
struct HostImageLayout {
    explicit HostImageLayout(MountSandbox &sandbox);
    std::string sysroot, var, data, srvData, deployment, deployVar;
};

// How the system of a chroot layout came up.
enum class ImageBoot {
    // Every mount private, as a fresh private mount namespace has them.
    Private,
    // As a booted image-based system: the disk's mount is shared, and the
    // root, /sysroot and /var are binds of it, so all of them are one peer
    // group. Every mount made below / therefore shows a second time below
    // /sysroot/ostree/deploy/os/deploy/abc.0 (a propagated copy).
    Booted,
};

// Its name, for test names and messages: "Private" or "Booted".
const char *imageBootName(ImageBoot boot);

// What a chroot layout has beyond the plain system of its boot (paths
// inside the chroot). Each names the directories of its disks that binds
// show elsewhere in ChrootImageLayout::boundDirs.
enum class ImageVariant {
    Plain,
    // The system lies in /root of the disk: /sysroot is a bind of that
    // directory (mountinfo gives its root as /root), / and /var are binds
    // of the deployment and of its var there.
    Subvolume,
    // /dev is a tmpfs of the system's own, not a bind of the host's /dev:
    // no device node of the host shows inside.
    PrivateDev,
    // A second disk mounted at /mnt/second through a device node made in
    // the sandbox and removed once mounted, and /srv/sub, a bind of its
    // directory /mnt/second/sub.
    RemovedSourceNode,
    // The disk mounted a second time, whole, at /mnt/sys.
    DiskTwice,
    // A second disk at /sysroot/extra; /home and /srv/extra are binds of
    // its directories home and srv.
    SecondDisk,
    // /media/inner, a bind of /sysroot/data/inner, and /m, a bind of
    // /media alone (not recursive): /m/inner is the empty directory of the
    // disk below the mount point. (Not /mnt: what lies in its plain
    // directories would show again at /m, a shorter place.)
    NonRecursiveBinds,
    // The system's mounts are one peer group that is a slave of the disk's
    // mount, as the mounts of a namespace made a slave of the host's:
    // what is mounted on the disk shows in the system, not the other way
    // round. /mnt/t (and its copy below the deployment in /sysroot) is a
    // bind of /sysroot/data/top made in the system; then a bind of the
    // disk's data/under is made at the same place of the disk's own mount,
    // and its copies in the system are tucked beneath /mnt/t and beneath
    // the copy: listed after them, shown nowhere. Booted by nature.
    StackedMounts,
    // Mounts that cover places the mappings would name: a tmpfs on
    // /var/home, a bind of the file /var/lib/machine-id on /etc/machine-id,
    // a second disk on /var/mnt/img, and an overlay on /usr that the
    // configuration does not list (its lower the deployment's usr, its
    // upper in /var/tmp/usr-ovl), with a file copied up. What lies below
    // the covered places on the disk (coveredDirs) is shown nowhere but
    // below /sysroot.
    CoveredPlaces,
    // A data disk mounted whole at /srv/data, and its directory db bound at
    // /sysroot/ostree/deploy/os/var/lib/db after /var was bound: /var/lib/db
    // shows the disk's own directory, not the bind.
    DataDisk,
};

// A chroot layout: how the system came up and what it has beyond that.
struct ImageLayoutKind {
    ImageBoot boot;
    ImageVariant variant;
};

// Its name, for test names and messages: the boot's name for a plain
// system ("Private", "Booted"), the variant's for a booted one
// ("Subvolume"), and "Private" and the variant's for a private one
// ("PrivateSubvolume").
std::string imageLayoutName(const ImageLayoutKind &kind);

// Every layout the tests run in: both plain systems, each variant booted,
// and the variants that differ from their booted form when private.
std::vector<ImageLayoutKind> imageLayoutKinds();

// The same system as its own root, for a chroot (paths inside it):
//   /                  bind of the deployment abc.0
//   /sysroot           the disk, whole
//   /var               bind of /sysroot/ostree/deploy/os/var
//   /proc, /dev        proc and a bind of the host's /dev
// Booted adds, each shown again below the deployment as seen in /sysroot:
//   /tmp               a tmpfs
//   /mnt/share         bind of /sysroot/data/share, a directory of the disk
//                      outside the deployment, made after boot from inside
//                      the chroot (bindHere)
// and a variant what ImageVariant says.
// The overlay configuration lives at /ostree/pkgs/system-ovl.conf inside.
struct ChrootImageLayout {
    explicit ChrootImageLayout(MountSandbox &sandbox, ImageBoot boot = ImageBoot::Private);
    ChrootImageLayout(MountSandbox &sandbox, const ImageLayoutKind &kind);
    std::string root;    // outside path of the chroot's "/"
    std::string device;  // loop device of the disk
    // Directories of the disks (paths inside) that bind mounts show
    // elsewhere, /sysroot/data/share when booted.
    std::vector<std::string> boundDirs;
    // Directories of the disks (paths inside, below /sysroot) whose other
    // places another mount covers.
    std::vector<std::string> coveredDirs;
    // Outside path of a path inside the chroot.
    std::string outside(const std::string &insidePath) const { return root + insidePath; }
};

// Binds source at target (made as directories when missing), in the
// calling process's view: inside a chroot, paths inside it. Throws
// std::runtime_error when the mount fails. The mount is not the sandbox's
// to undo; its teardown finds it below top() all the same.
void bindHere(const std::string &source, const std::string &target);

// An overlay in the chroot of such a layout, stacked the way an image-based
// system stacks one (paths inside the chroot):
//   /opt/tools   overlay of the lower layers /sysroot/layers/d1/tools-base
//                and tools-extra and the upper layer tools-upper
// with a file in each layer: bin/tool, share/doc and etc/tool.conf.
void addToolsOverlay(MountSandbox &sandbox, const ChrootImageLayout &layout);

// An overlay configuration that lists those layers, in section
// [opt.tools-N] of the mode "normal".
extern const char kToolsOverlayConfig[];

} // namespace quelt_sandbox

#endif
