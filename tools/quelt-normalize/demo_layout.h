// The throwaway image-based system of the demonstration, built with the
// mount sandbox in the process's private mount namespace, booted the way a
// real one is (quelt_sandbox::ImageBoot::Booted):
//
//   /sysroot       an ext4 image on a loop device, the whole disk, shared
//   /              a bind of the deployment directory on it, the root of a
//                  chroot
//   /var           a bind of the deployment's var directory
//   /tmp           a tmpfs
//   /mnt/share     a bind of /sysroot/data/share, made after boot
//   /opt/tools     an overlay of layers below /sysroot/layers/d1, listed in
//                  /ostree/pkgs/system-ovl.conf
//
// (paths as seen inside the chroot), each mount below / shown again below
// the deployment in /sysroot, all of it in a mount sandbox, which tears it
// down.
#ifndef QUELT_TOOLS_DEMO_LAYOUT_H
#define QUELT_TOOLS_DEMO_LAYOUT_H

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "image_layout.h"

namespace quelt_tool {

class DemoLayout {
public:
    // Builds it in sandbox; checkpoint runs between the steps and may
    // throw to stop.
    DemoLayout(quelt_sandbox::MountSandbox &sandbox, const std::function<void()> &checkpoint);

    const std::string &root() const { return layout_->root; }  // of the chroot
    const std::string &device() const { return layout_->device; }

    // What the layout holds, for people, one line each.
    std::vector<std::string> description() const;

private:
    quelt_sandbox::MountSandbox &sandbox_;
    std::unique_ptr<quelt_sandbox::ChrootImageLayout> layout_;
};

// The paths the demonstration runs when it is given none, as seen inside.
const std::vector<std::string> &demoPaths();

// The paths of the running system whose places --reverse shows when it is
// given none: a file of each overlay layer, and one of /var.
const std::vector<std::string> &demoShownPaths();

} // namespace quelt_tool

#endif
