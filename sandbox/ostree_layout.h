// An image-based system made and booted by the platform's own tools, not
// by hand: ostree deploys a small tree on a loop-device disk,
// ostree-prepare-root boots it in a mount and PID namespace of its own,
// and ostree admin unlock puts a writable overlay on its /usr.
#ifndef QUELT_SANDBOX_OSTREE_LAYOUT_H
#define QUELT_SANDBOX_OSTREE_LAYOUT_H

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "quelt_sandbox.h"

namespace quelt_sandbox {

class BootedNamespaces;

// How it comes up, in the sandbox's private mount namespace:
//   ostree admin init-fs DISK; ostree admin os-init --sysroot=DISK os
//   ostree commit --repo=DISK/ostree/repo --branch=os/base --consume TREE
//   ostree admin deploy --sysroot=DISK --os=os os/base
// TREE holds what a deployment needs (a kernel in usr/lib/modules, usr/etc,
// the top-level directories and the links /bin, /lib, /lib64, /sbin ->
// usr/..., /ostree -> sysroot/ostree, /home, /opt, /srv, /mnt -> var/...,
// /root -> var/roothome, /usr/local -> ../var/usrlocal), the host's ostree
// with the libraries it loads (so that it runs in the booted system), and
// the files asked for. Then, in a new mount and PID namespace, as an
// initramfs does: a tmpfs as its root with the host's /usr read-only, its
// own /proc with a file holding the boot entry's options line (its
// ostree= argument) bound over /proc/cmdline, its own /run (with
// /run/ostree/initramfs-mount-var), the disk moved to /sysroot, and
//   chroot INITRAMFS /usr/lib/ostree/ostree-prepare-root /sysroot
// then the switch to the deployment as root (/proc and /run moved along,
// a bind of the host's /dev, the initramfs released). As the init system
// does: mount --make-rshared /, a tmpfs on /tmp. Then ostree admin unlock
// from the booted system.
//
// What is left, as the booted system's mountinfo lists it (one run; 7:0
// is the disk, <id> the commit's checksum, X the unlock's suffix; the
// parent of / is the namespace's root below it, which is not listed;
// super options cut):
//   227 233 7:0 / /sysroot rw,relatime shared:5 - ext4 /dev/loop0 rw
//   230 233 0:45 / /proc rw,relatime shared:7 - proc proc rw
//   231 230 254:0 /tmp/quelt-ostree-FuGbgM/cmdline /proc/cmdline rw,relatime
//       shared:11 - ext4 /dev/vda rw,...
//   232 233 0:46 / /run rw,relatime shared:12 - tmpfs run rw
//   233 179 7:0 /ostree/deploy/os/deploy/<id>.0 / rw,relatime shared:1 - ext4
//       /dev/loop0 rw
//   234 233 7:0 /boot /boot rw,relatime shared:2 - ext4 /dev/loop0 rw
//   235 233 7:0 /ostree/deploy/os/deploy/<id>.0/usr /usr ro,relatime shared:3
//       - ext4 /dev/loop0 rw
//   236 233 7:0 /ostree/deploy/os/var /var rw,relatime shared:4 - ext4
//       /dev/loop0 rw
//   237 233 0:9 / /dev rw,relatime shared:13 - devtmpfs devtmpfs rw,...
//   228 233 0:44 / /tmp rw,relatime shared:18 - tmpfs tmpfs rw
//   16288 235 0:47 / /usr rw,relatime shared:19 - overlay overlay
//       rw,lowerdir=usr,upperdir=/var/tmp/ostree-unlock-ovl.X/upper,
//       workdir=/var/tmp/ostree-unlock-ovl.X/work,uuid=on
// ostree-prepare-root (2022.7) makes every mount below its root private
// (mount --make-rprivate /, and /sysroot once more) and leaves them so:
// the deployment bound onto itself and moved to the initramfs's /sysroot,
// the physical root moved into its sysroot directory, binds of the disk's
// boot at /boot (this deployment has no boot partition), of the
// deployment's usr at /usr (read-only) and of the stateroot's var at
// /var. Nothing is shared until the init system's make-rshared, which
// gives each mount a peer group of its own: no two are peers, so a mount
// made below / does not show again below /sysroot. The deployment's own
// var, boot, tmp and run directories are covered by /var, /boot and the
// tmpfs mounts on /tmp and /run. ostree admin unlock (2022.7), run in the
// mount namespace of the PID namespace's first process, makes a mount
// namespace of its own and mounts the overlay on /usr there; it shows in
// the booted system only because /usr is shared, as a propagated copy on
// top of the read-only bind (run with every mount private, the overlay
// would go with ostree's namespace). Its upper directory lies in the
// stateroot's var/tmp, which /var/tmp shows, while /tmp is the tmpfs.
// Files made through /usr land in the upper directory; lower files show
// at /usr with the overlay's device number, not the disk's.
class OstreeBootedLayout {
public:
    // "" when the tools are installed, else what is missing.
    static std::string missingTools();

    // Deploys and boots in the sandbox; the tree holds also files at the
    // given paths below the deployment (usr/share/doc/f, say), each with
    // its own path as content. Throws std::runtime_error when a step
    // fails, with what the tools wrote.
    explicit OstreeBootedLayout(MountSandbox &sandbox,
                                const std::vector<std::string> &committedFiles = {});
    // Ends the namespaces' processes: their mounts go with them, before the
    // sandbox detaches the disk.
    ~OstreeBootedLayout();
    OstreeBootedLayout(const OstreeBootedLayout &) = delete;
    OstreeBootedLayout &operator=(const OstreeBootedLayout &) = delete;

    // Paths in the booted system.
    static const char kStaterootVar[];  // /sysroot/ostree/deploy/os/var
    const std::string &deployment() const { return deployment_; }
    // The unlocked /usr's upper directory, as /sysroot shows it.
    const std::string &unlockUpper() const { return unlockUpper_; }

    // Runs body in a child process in the booted system (its mount and PID
    // namespaces, root and working directory its /) and returns what body
    // returned; throws std::runtime_error when the child fails.
    std::string run(const std::function<std::string()> &body) const;

private:
    std::string deployment_;
    std::string unlockUpper_;
    std::unique_ptr<BootedNamespaces> booted_;
};

} // namespace quelt_sandbox

#endif
