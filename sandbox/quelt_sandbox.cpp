/*
 * Makes real mounts in a temporary tree and runs code under other roots or namespaces.
 * enterPrivateMountNamespace comes first, as it sets the process-wide flag that canMount reports.
 * A sandbox records the disks and mounts it makes, and teardown walks those records backwards:
 * mounts, then loop devices, then the tree that holds the image files. Programs go through
 * startProgram and waitForProgram, while the run functions fork this process itself and bring
 * body's result back through a pipe.
 */
#include "quelt_sandbox.h"

#include <fcntl.h>
#include <ftw.h>
#include <linux/loop.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace quelt_sandbox {

namespace {

bool g_privateNamespace = false;

std::runtime_error systemError(const std::string &what)
{
    return std::runtime_error(what + ": " + std::strerror(errno));
}

std::string readAll(int fd)
{
    std::string out;
    char buffer[4096];
    ssize_t n;
    while ((n = read(fd, buffer, sizeof buffer)) > 0 || (n < 0 && errno == EINTR))
        if (n > 0)
            out.append(buffer, static_cast<size_t>(n));
    return out;
}

// Starts argv with its standard output on outFd (/dev/null when -1).
pid_t startProgram(const std::vector<std::string> &argv, int outFd)
{
    const pid_t pid = fork();
    if (pid < 0)
        throw systemError("fork");
    if (pid == 0) {
        std::vector<char *> args;
        for (const std::string &a : argv)
            args.push_back(const_cast<char *>(a.c_str()));
        args.push_back(nullptr);
        const int out = outFd >= 0 ? outFd : open("/dev/null", O_WRONLY);
        if (out >= 0)
            dup2(out, STDOUT_FILENO);
        execvp(args[0], args.data());
        // Reached only when execvp failed. _exit skips the exit handlers and stream buffers copied
        // from the parent, and waitForProgram reports 127 like any other failure.
        _exit(127);
    }
    return pid;
}

void waitForProgram(pid_t pid, const std::vector<std::string> &argv)
{
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        std::string command;
        for (const std::string &a : argv)
            command += (command.empty() ? "" : " ") + a;
        throw std::runtime_error("command failed: " + command);
    }
}

int attachLoop(int imageFd, std::string &device)
{
    const int control = open("/dev/loop-control", O_RDWR | O_CLOEXEC);
    if (control < 0)
        throw systemError("open /dev/loop-control");
    for (int attempt = 0; attempt < 20; ++attempt) {
        const int n = ioctl(control, LOOP_CTL_GET_FREE);
        if (n < 0)
            break;
        device = "/dev/loop" + std::to_string(n);
        const int fd = open(device.c_str(), O_RDWR | O_CLOEXEC);
        if (fd < 0)
            continue;
        if (ioctl(fd, LOOP_SET_FD, imageFd) == 0) {
            loop_info64 info{};
            // Autoclear frees the device once its last user goes. The returned descriptor counts
            // as a user, so holding it keeps the device attached until the first mount.
            info.lo_flags = LO_FLAGS_AUTOCLEAR;
            ioctl(fd, LOOP_SET_STATUS64, &info);
            close(control);
            return fd;
        }
        close(fd);  // taken by someone else meanwhile: try the next one
    }
    close(control);
    throw systemError("no free loop device");
}

std::vector<std::string> mountPointsBelow(const std::string &top)
{
    std::vector<std::string> found;
    std::ifstream in("/proc/self/mountinfo");
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        std::string id, parent, devno, root, target;
        fields >> id >> parent >> devno >> root >> target;
        // The added slash keeps siblings out: for top /tmp/a, the target /tmp/a/x matches and
        // /tmp/ab does not.
        if (target == top || target.rfind(top + "/", 0) == 0)
            found.push_back(target);
    }
    return found;
}

int removeEntry(const char *path, const struct stat *, int type, struct FTW *)
{
    // FTW_DP marks a directory whose contents were already visited. Returning 0 even after a
    // failed removal lets the walk go on.
    if (type == FTW_DP)
        rmdir(path);
    else
        unlink(path);
    return 0;
}

} // namespace

bool canMount()
{
    return g_privateNamespace;
}

void enterPrivateMountNamespace()
{
    if (geteuid() != 0)
        return;
    if (unshare(CLONE_NEWNS) != 0)
        return;
    // A new mount namespace starts with copies that stay in the peer groups of the originals, so
    // without this recursive change new mounts could propagate back to the host. The flag is set
    // only after both steps; a failure leaves canMount false.
    if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
        return;
    g_privateNamespace = true;
}

LoopDisk::LoopDisk(const std::string &imagePath, unsigned sizeMiB) : image_(imagePath)
{
    const int imageFd = open(image_.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (imageFd < 0)
        throw systemError("create " + image_);
    // Widened before the shift, so that 4096 MiB does not overflow unsigned; 8 MiB becomes 8388608
    // bytes.
    if (ftruncate(imageFd, static_cast<off_t>(sizeMiB) << 20) != 0) {
        close(imageFd);
        throw systemError("size " + image_);
    }
    try {
        runCommand({"mkfs.ext4", "-q", "-F", "-E", "nodiscard", image_});
        fd_ = attachLoop(imageFd, device_);
    } catch (...) {
        close(imageFd);
        unlink(image_.c_str());
        throw;
    }
    close(imageFd);
}

LoopDisk::~LoopDisk()
{
    if (fd_ >= 0) {
        ioctl(fd_, LOOP_CLR_FD, 0);
        close(fd_);
    }
    unlink(image_.c_str());
}

TempDir::TempDir(const std::string &name)
{
    std::string pattern = "/tmp/" + name + "-XXXXXX";
    if (mkdtemp(&pattern[0]) == nullptr)
        throw systemError("mkdtemp");
    // mountPointsBelow compares top_ with the resolved paths in mountinfo, so no symbolic link may
    // remain in it.
    char *resolved = realpath(pattern.c_str(), nullptr);
    top_ = resolved ? resolved : pattern;
    std::free(resolved);
}

TempDir::~TempDir()
{
    // Children come before their directory, links are removed rather than followed, and FTW_MOUNT
    // keeps the walk out of other file systems still mounted in the tree.
    nftw(top_.c_str(), removeEntry, 16, FTW_DEPTH | FTW_PHYS | FTW_MOUNT);
}

// Everything is unmounted before TempDir removes the tree.
MountSandbox::~MountSandbox()
{
    // Later mounts may sit on earlier ones, so the newest goes first. MNT_DETACH takes even a busy
    // mount out of the tree.
    for (auto it = mounts_.rbegin(); it != mounts_.rend(); ++it)
        umount2(it->c_str(), MNT_DETACH);
    // Anything else still mounted below the sandbox, innermost first.
    std::vector<std::string> left = mountPointsBelow(top());
    for (auto it = left.rbegin(); it != left.rend(); ++it)
        umount2(it->c_str(), MNT_DETACH);
    // pop_back releases the newest disk first. ~TempDir removes the tree only after this body has
    // ended.
    while (!disks_.empty())
        disks_.pop_back();
}

std::string TempDir::path(const std::string &relative) const
{
    return top_ + "/" + relative;
}

std::string MountSandbox::addDisk(unsigned sizeMiB)
{
    const std::string image = top() + "/.disk" + std::to_string(disks_.size()) + ".img";
    disks_.push_back(std::make_unique<LoopDisk>(image, sizeMiB));
    return disks_.back()->device();
}

void MountSandbox::mount(const std::string &source, const std::string &target,
                         const std::string &type, unsigned long flags,
                         const std::string &data)
{
    makeDirs(target);
    if (::mount(source.c_str(), target.c_str(), type.empty() ? nullptr : type.c_str(),
                flags, data.empty() ? nullptr : data.c_str()) != 0)
        throw systemError("mount " + source + " at " + target);
    mounts_.push_back(target);
}

void MountSandbox::bind(const std::string &source, const std::string &target)
{
    mount(source, target, "", MS_BIND);
}

void MountSandbox::overlay(const std::vector<std::string> &lowerDirs,
                           const std::string &upperDir, const std::string &workDir,
                           const std::string &target)
{
    // {"a", "b"} becomes a:b, with the leftmost as the top layer. The lower directories must
    // already exist, and overlayfs needs upperDir and workDir on the same file system.
    std::string lower;
    for (const std::string &dir : lowerDirs)
        lower += (lower.empty() ? "" : ":") + dir;
    makeDirs(upperDir);
    makeDirs(workDir);
    mount("overlay", target, "overlay", 0,
          "lowerdir=" + lower + ",upperdir=" + upperDir + ",workdir=" + workDir);
}

void MountSandbox::unmount(const std::string &target)
{
    if (umount2(target.c_str(), 0) != 0)
        throw systemError("umount " + target);
    for (auto it = mounts_.rbegin(); it != mounts_.rend(); ++it) {
        if (*it == target) {
            // A reverse iterator's base() lies one element past it, so next(it).base() points at
            // the matched element itself. With A, B, A recorded, unmounting A erases the last
            // entry and leaves A, B.
            mounts_.erase(std::next(it).base());
            break;
        }
    }
}

void TempDir::makeDirs(const std::string &path)
{
    // Makes every prefix that ends at a slash or at the end of path: /a/b gives /a, then /a/b.
    // Starting at 1 skips the empty prefix before a leading slash.
    for (size_t pos = 1; pos <= path.size(); ++pos) {
        if (pos == path.size() || path[pos] == '/') {
            const std::string prefix = path.substr(0, pos);
            if (mkdir(prefix.c_str(), 0755) != 0 && errno != EEXIST)
                throw systemError("mkdir " + prefix);
        }
    }
}

void TempDir::writeFile(const std::string &path, const std::string &content)
{
    const size_t slash = path.rfind('/');
    if (slash != std::string::npos && slash > 0)
        makeDirs(path.substr(0, slash));
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << content;
    if (!out)
        throw std::runtime_error("cannot write " + path);
}

bool writeWhole(int fd, const std::string &text)
{
    for (size_t done = 0; done < text.size();) {
        const ssize_t n = write(fd, text.data() + done, text.size() - done);
        if (n <= 0)
            return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

void runCommand(const std::vector<std::string> &argv)
{
    waitForProgram(startProgram(argv, -1), argv);
}

std::string commandOutput(const std::vector<std::string> &argv)
{
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0)
        throw systemError("pipe");
    pid_t pid = -1;
    try {
        pid = startProgram(argv, fds[1]);
    } catch (...) {
        close(fds[0]);
        close(fds[1]);
        throw;
    }
    // Unless the parent drops its write end, readAll never sees the end of the output. Reading
    // comes before waiting, because a program that fills the pipe blocks until someone reads.
    close(fds[1]);
    const std::string out = readAll(fds[0]);
    close(fds[0]);
    waitForProgram(pid, argv);
    return out;
}

namespace {

// Runs body in a child process once enter has put it where it runs
// (false: it could not) and returns what body returned.
std::string runInChild(const std::function<bool()> &enter,
                       const std::function<std::string()> &body,
                       const std::function<void(pid_t)> &started, const std::string &what)
{
    int fds[2];
    if (pipe(fds) != 0)
        throw systemError("pipe");
    const pid_t pid = fork();
    if (pid < 0)
        throw systemError("fork");
    if (pid == 0) {
        close(fds[0]);
        int code = 0;
        try {
            // The exit code names the stage: 3 for enter, 4 for writing the result, 2 for an
            // exception. The parent's message prints the raw wait status, so 3 shows as 768.
            if (!enter())
                _exit(3);
            if (!writeWhole(fds[1], body()))
                _exit(4);
        } catch (...) {
            code = 2;
        }
        // Leaving by _exit keeps the child out of the caller's copied frames, where a MountSandbox
        // destructor would unmount what the parent still uses.
        _exit(code);
    }
    close(fds[1]);
    if (started)
        started(pid);
    const std::string out = readAll(fds[0]);
    close(fds[0]);
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        throw std::runtime_error(what + " child failed, status " + std::to_string(status));
    return out;
}

// Joins the namespaces and forks: the grandchild, a member of the PID
// namespace, returns true; the child in between passes on how it ended.
bool enterNamespacesOf(pid_t holder)
{
    const std::string proc = "/proc/" + std::to_string(holder) + "/ns/";
    // Both are opened first: once in the other mount namespace, /proc is
    // that of the other PID namespace, where holder has another number.
    const int mountNs = open((proc + "mnt").c_str(), O_RDONLY | O_CLOEXEC);
    const int pidNs = open((proc + "pid_for_children").c_str(), O_RDONLY | O_CLOEXEC);
    // setns with CLONE_NEWPID affects only children forked later, hence the fork below. Joining
    // the mount namespace also resets root and working directory to its root.
    const bool joined = mountNs >= 0 && pidNs >= 0 && setns(pidNs, CLONE_NEWPID) == 0 &&
                        setns(mountNs, CLONE_NEWNS) == 0;
    if (mountNs >= 0)
        close(mountNs);
    if (pidNs >= 0)
        close(pidNs);
    if (!joined)
        return false;
    const pid_t member = fork();
    if (member < 0)
        return false;
    if (member == 0)
        return chdir("/") == 0;
    int status = 0;
    while (waitpid(member, &status, 0) < 0 && errno == EINTR) {
    }
    // The grandchild has returned into runInChild, where it runs body and writes to the inherited
    // pipe. This process must not do the same, so it exits here with the grandchild's code, or
    // with 5 when a signal ended it.
    _exit(WIFEXITED(status) ? WEXITSTATUS(status) : 5);
}

} // namespace

std::string runInChroot(const std::string &root, const std::function<std::string()> &body,
                        const std::function<void(pid_t)> &started)
{
    // chroot alone leaves the working directory where it was, so relative paths would still
    // resolve outside the new root.
    return runInChild([&root] { return chroot(root.c_str()) == 0 && chdir("/") == 0; }, body,
                      started, "chrooted");
}

std::string runInNamespacesOf(pid_t holder, const std::function<std::string()> &body)
{
    return runInChild([holder] { return enterNamespacesOf(holder); }, body, {},
                      "namespace member");
}

} // namespace quelt_sandbox
