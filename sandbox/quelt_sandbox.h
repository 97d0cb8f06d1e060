// Real mounts in a throwaway tree: loop-device ext4 disks, bind, overlay and
// other mounts, all released when the sandbox goes away (also when an
// exception unwinds past it). Meant for a process that has entered a private
// mount namespace of its own (enterPrivateMountNamespace), so nothing here
// is seen outside it, and whatever a crash leaves mounted dies with it. The
// tests and the demonstration of quelt-normalize share it.
#ifndef QUELT_SANDBOX_H
#define QUELT_SANDBOX_H

#include <sys/types.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace quelt_sandbox {

// True when the process runs as root in its own private mount namespace,
// so it may mount.
bool canMount();

// Enters a private mount namespace (as root; otherwise does nothing), in
// which every mount of the host is private too. Called once, before any
// thread starts.
void enterPrivateMountNamespace();

// A loop device over a fresh ext4 image file. Detached when released; it is
// also marked to detach itself once its last mount goes.
class LoopDisk {
public:
    LoopDisk(const std::string &imagePath, unsigned sizeMiB);
    ~LoopDisk();
    LoopDisk(const LoopDisk &) = delete;
    LoopDisk &operator=(const LoopDisk &) = delete;

    const std::string &device() const { return device_; }

private:
    std::string image_;
    std::string device_;
    int fd_ = -1;
};

// A temporary directory, removed with everything in it when released.
class TempDir {
public:
    // Makes the temporary directory /tmp/<name>-XXXXXX.
    explicit TempDir(const std::string &name = "quelt-test");
    ~TempDir();
    TempDir(const TempDir &) = delete;
    TempDir &operator=(const TempDir &) = delete;

    // The top directory, canonical (no symbolic links).
    const std::string &top() const { return top_; }
    // top() + "/" + relative
    std::string path(const std::string &relative) const;

    // mkdir -p; a file with its parent directories.
    static void makeDirs(const std::string &path);
    static void writeFile(const std::string &path, const std::string &content);

private:
    std::string top_;
};

// A temporary directory with the disks and mounts made in it.
class MountSandbox : public TempDir {
public:
    explicit MountSandbox(const std::string &name = "quelt-test") : TempDir(name) {}
    ~MountSandbox();  // unmounts and detaches everything, in reverse

    // A new ext4 disk of sizeMiB; returns its loop device path.
    std::string addDisk(unsigned sizeMiB = 8);

    // Each throws std::runtime_error when the mount fails. Targets are made
    // as directories first when missing.
    void mount(const std::string &source, const std::string &target,
               const std::string &type, unsigned long flags = 0,
               const std::string &data = "");
    void bind(const std::string &source, const std::string &target);
    void overlay(const std::vector<std::string> &lowerDirs, const std::string &upperDir,
                 const std::string &workDir, const std::string &target);
    // Unmounts a target mounted through this sandbox, ahead of teardown.
    void unmount(const std::string &target);

private:
    std::vector<std::unique_ptr<LoopDisk>> disks_;
    std::vector<std::string> mounts_;
};

// Writes all of text to fd (a child's report to its parent, say); false
// when a write fails.
bool writeWhole(int fd, const std::string &text);

// Runs a program (looked up in PATH) and waits for it; its standard output
// is dropped. Throws std::runtime_error when it cannot run or exits with
// other than 0.
void runCommand(const std::vector<std::string> &argv);

// The same, returning what the program wrote to its standard output.
std::string commandOutput(const std::vector<std::string> &argv);

// Runs body in a child process chrooted at root and returns what it
// returned; throws std::runtime_error when the child fails or crashes.
// started, when given, learns the child's process id before it is waited
// for (to pass a signal on to it, say).
std::string runInChroot(const std::string &root, const std::function<std::string()> &body,
                        const std::function<void(pid_t)> &started = {});

// Runs body as runInChroot does, in a child process that has joined the
// mount namespace of the process holder and the PID namespace that
// holder's children are made in: its root and working directory are the
// root of that mount namespace, and /proc/self names it in a proc file
// system mounted in that PID namespace.
std::string runInNamespacesOf(pid_t holder, const std::function<std::string()> &body);

} // namespace quelt_sandbox

#endif
