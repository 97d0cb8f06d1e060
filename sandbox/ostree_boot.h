// The boot of a deployment that ostree made on a disk, in a mount and PID
// namespace of its own, as an initramfs and the init system do it: the
// steps that run inside (bootDeployment) and the processes that hold the
// namespaces while the system is up (BootedNamespaces). Used by
// OstreeBootedLayout (ostree_layout.h), which says what comes up.
#ifndef QUELT_SANDBOX_OSTREE_BOOT_H
#define QUELT_SANDBOX_OSTREE_BOOT_H

#include <sys/types.h>

#include <string>

namespace quelt_sandbox {

struct BootPlan {
    std::string disk;     // where the physical root is mounted; moved from there
    std::string initrd;   // an empty directory, the initramfs's root
    std::string cmdline;  // a file bound over /proc/cmdline: the boot entry's options
    std::string log;      // the tools' standard output and error go here
};

// Run by the first process of a new PID namespace, in a new mount
// namespace whose mounts are private: boots the deployment the boot
// entry names and unlocks its /usr, so that the namespace's root is the
// deployment. Throws std::runtime_error, saying which step failed.
void bootDeployment(const BootPlan &plan);

// A mount namespace and a PID namespace in which bootDeployment has run,
// held by their first process until this object goes (or the process
// that made it ends): then their mounts go with them.
class BootedNamespaces {
public:
    // Throws std::runtime_error with the reason when the boot fails.
    explicit BootedNamespaces(const BootPlan &plan);
    ~BootedNamespaces();
    BootedNamespaces(const BootedNamespaces &) = delete;
    BootedNamespaces &operator=(const BootedNamespaces &) = delete;

    // A process in the booted mount namespace whose children are made in
    // the booted PID namespace (for runInNamespacesOf).
    pid_t holder() const { return holder_; }

private:
    void stop();

    pid_t holder_ = -1;
    int lifeline_ = -1;  // the first process ends when this closes
};

} // namespace quelt_sandbox

#endif
