#include "ostree_boot.h"

#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <vector>

#include "quelt_sandbox.h"

namespace quelt_sandbox {

namespace {

std::runtime_error systemError(const std::string &what)
{
    return std::runtime_error(what + ": " + std::strerror(errno));
}

void mountOrThrow(const std::string &source, const std::string &target, const char *type,
                  unsigned long flags, const char *data = nullptr)
{
    if (::mount(source.empty() ? nullptr : source.c_str(), target.c_str(), type, flags, data) != 0)
        throw systemError("mount " + (source.empty() ? std::string() : source + " ") + "at " +
                          target);
}

void makeDir(const std::string &path)
{
    if (mkdir(path.c_str(), 0755) != 0 && errno != EEXIST)
        throw systemError("mkdir " + path);
}

void makeLink(const std::string &target, const std::string &path)
{
    if (symlink(target.c_str(), path.c_str()) != 0)
        throw systemError("symlink " + path);
}

int waitFor(pid_t pid)
{
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return status;
}

// Runs argv below root (the caller's own root when empty), its output
// and errors on logFd.
void runTool(const std::string &root, const std::vector<std::string> &argv, int logFd)
{
    const pid_t pid = fork();
    if (pid < 0)
        throw systemError("fork");
    if (pid == 0) {
        std::vector<char *> args;
        for (const std::string &a : argv)
            args.push_back(const_cast<char *>(a.c_str()));
        args.push_back(nullptr);
        if ((!root.empty() && (chroot(root.c_str()) != 0 || chdir("/") != 0)) ||
            dup2(logFd, STDOUT_FILENO) < 0 || dup2(logFd, STDERR_FILENO) < 0)
            _exit(126);
        execv(args[0], args.data());
        _exit(127);
    }
    const int status = waitFor(pid);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        throw std::runtime_error(argv[0] + " failed, status " + std::to_string(status));
}

// The initramfs: a tmpfs with the host's /usr, read-only, for the
// programs it runs, its own /proc with the boot entry's command line, its
// own /run, and the physical root at /sysroot.
void makeInitramfs(const BootPlan &plan)
{
    const std::string &initrd = plan.initrd;
    mountOrThrow("initramfs", initrd, "tmpfs", 0);
    for (const char *dir : {"/usr", "/proc", "/run", "/sysroot"})
        makeDir(initrd + dir);
    for (const char *dir : {"bin", "sbin", "lib", "lib64"})
        makeLink(std::string("usr/") + dir, initrd + "/" + dir);
    mountOrThrow("/usr", initrd + "/usr", nullptr, MS_BIND);
    mountOrThrow("", initrd + "/usr", nullptr, MS_BIND | MS_REMOUNT | MS_RDONLY);
    // This namespace's processes: the first process mounts it.
    mountOrThrow("proc", initrd + "/proc", "proc", 0);
    mountOrThrow(plan.cmdline, initrd + "/proc/cmdline", nullptr, MS_BIND);
    mountOrThrow("run", initrd + "/run", "tmpfs", 0);
    // Asks ostree-prepare-root to bind the stateroot's var at /var, as an
    // initramfs does that mounts /var itself (else a mount unit does).
    makeDir(initrd + "/run/ostree");
    if (!std::ofstream(initrd + "/run/ostree/initramfs-mount-var"))
        throw systemError("create " + initrd + "/run/ostree/initramfs-mount-var");
    mountOrThrow(plan.disk, initrd + "/sysroot", nullptr, MS_MOVE);
}

// What the initramfs's switch to the real root does: /proc and /run go
// along, the deployment (which ostree-prepare-root left at /sysroot)
// becomes the root, and the initramfs is let go.
void switchRoot(const std::string &initrd)
{
    const std::string root = initrd + "/sysroot";
    mountOrThrow(initrd + "/proc", root + "/proc", nullptr, MS_MOVE);
    mountOrThrow(initrd + "/run", root + "/run", nullptr, MS_MOVE);
    mountOrThrow("/dev", root + "/dev", nullptr, MS_BIND);
    const int old = open(initrd.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (old < 0)
        throw systemError("open " + initrd);
    const bool switched = chdir(root.c_str()) == 0 &&
                          ::mount(".", "/", nullptr, MS_MOVE, nullptr) == 0 &&
                          chroot(".") == 0 && chdir("/") == 0;
    // The new root's /proc leads to the initramfs, which no path shows now.
    const std::string oldPath = "/proc/self/fd/" + std::to_string(old);
    const char *failed = !switched ? "switch the root to the deployment"
                         : umount2(oldPath.c_str(), MNT_DETACH) != 0 ? "unmount the initramfs"
                                                                    : nullptr;
    const int reason = errno;
    close(old);
    errno = reason;
    if (failed)
        throw systemError(failed);
}

// The mount point /usr shows an overlay.
bool usrIsOverlay()
{
    std::ifstream in("/proc/self/mountinfo");
    std::string line;
    bool overlay = false;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        std::string id, parent, devno, root, target, field;
        fields >> id >> parent >> devno >> root >> target;
        while (fields >> field && field != "-") {
        }
        std::string type;
        fields >> type;
        if (target == "/usr")
            overlay = type == "overlay";  // the last listed is on top
    }
    return overlay;
}

// What the init system does once it runs in the real root, as far as this
// system needs it: every mount shared (each in a peer group of its own),
// a tmpfs on /tmp; then, as an administrator would, ostree admin unlock.
void startSystem(int logFd)
{
    mountOrThrow("", "/", nullptr, MS_REC | MS_SHARED);
    mountOrThrow("tmpfs", "/tmp", "tmpfs", 0);
    runTool("", {"/usr/bin/ostree", "admin", "unlock"}, logFd);
    if (!usrIsOverlay())
        throw std::runtime_error("ostree admin unlock left no overlay on /usr");
}

[[noreturn]] void runFirstProcess(const BootPlan &plan, int ready, int lifeline)
{
    try {
        bootDeployment(plan);
    } catch (const std::exception &e) {
        writeWhole(ready, e.what());
        _exit(1);
    } catch (...) {
        writeWhole(ready, "an unknown exception");
        _exit(1);
    }
    writeWhole(ready, "ready\n");
    close(ready);
    char byte;
    for (;;) {
        const ssize_t n = read(lifeline, &byte, 1);
        if (n == 0 || (n < 0 && errno != EINTR))
            break;
    }
    _exit(0);
}

} // namespace

void bootDeployment(const BootPlan &plan)
{
    // Opened here: after the switch of the root, no path leads to it.
    const int logFd = open(plan.log.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (logFd < 0)
        throw systemError("open " + plan.log);
    mountOrThrow("", "/", nullptr, MS_REC | MS_PRIVATE);
    makeInitramfs(plan);
    runTool(plan.initrd, {"/usr/lib/ostree/ostree-prepare-root", "/sysroot"}, logFd);
    switchRoot(plan.initrd);
    startSystem(logFd);
}

BootedNamespaces::BootedNamespaces(const BootPlan &plan)
{
    int ready[2], lifeline[2];
    if (pipe2(ready, O_CLOEXEC) != 0)
        throw systemError("pipe");
    if (pipe2(lifeline, O_CLOEXEC) != 0) {
        close(ready[0]);
        close(ready[1]);
        throw systemError("pipe");
    }
    holder_ = fork();
    if (holder_ == 0) {
        close(ready[0]);
        close(lifeline[1]);
        if (unshare(CLONE_NEWNS | CLONE_NEWPID) != 0) {
            writeWhole(ready[1], std::string("unshare: ") + std::strerror(errno));
            _exit(1);
        }
        const pid_t first = fork();
        if (first == 0)
            runFirstProcess(plan, ready[1], lifeline[0]);
        close(ready[1]);
        close(lifeline[0]);
        const int status = first < 0 ? 0 : waitFor(first);
        _exit(first > 0 && WIFEXITED(status) ? WEXITSTATUS(status) : 1);
    }
    close(ready[1]);
    close(lifeline[0]);
    lifeline_ = lifeline[1];
    if (holder_ < 0) {
        close(ready[0]);
        close(lifeline_);
        throw systemError("fork");
    }
    char buffer[4096];
    std::string report;
    ssize_t n;
    while ((n = read(ready[0], buffer, sizeof buffer)) > 0 || (n < 0 && errno == EINTR))
        if (n > 0)
            report.append(buffer, static_cast<size_t>(n));
    close(ready[0]);
    if (report != "ready\n") {
        stop();
        std::ifstream log(plan.log);
        std::ostringstream tools;
        tools << log.rdbuf();
        throw std::runtime_error("boot of the deployment failed: " +
                                 (report.empty() ? std::string("no report") : report) +
                                 "\n" + tools.str());
    }
}

BootedNamespaces::~BootedNamespaces()
{
    stop();
}

void BootedNamespaces::stop()
{
    if (lifeline_ >= 0) {
        close(lifeline_);
        lifeline_ = -1;
    }
    if (holder_ > 0) {
        waitFor(holder_);
        holder_ = -1;
    }
}

} // namespace quelt_sandbox
