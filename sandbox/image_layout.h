// Image-based systems built in a mount sandbox: seen from the host root, and
// as the root of a chroot, either with every mount private or shaped like a
// booted system whose disk mount is shared.
#ifndef QUELT_SANDBOX_IMAGE_LAYOUT_H
#define QUELT_SANDBOX_IMAGE_LAYOUT_H

#include <string>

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
// The overlay configuration lives at /ostree/pkgs/system-ovl.conf inside.
struct ChrootImageLayout {
    explicit ChrootImageLayout(MountSandbox &sandbox, ImageBoot boot = ImageBoot::Private);
    std::string root;    // outside path of the chroot's "/"
    std::string device;  // loop device of the disk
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
