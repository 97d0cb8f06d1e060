#include "fileutil_support.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <grp.h>
#include <pthread.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <stdexcept>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "mount_sandbox.h"

namespace fileutil_test {

namespace {

constexpr uid_t kNobody = 65534;
constexpr gid_t kNogroup = 65534;

std::runtime_error failure(const std::string &what)
{
    return std::runtime_error(what + ": " + std::strerror(errno));
}

} // namespace

StderrCapture::StderrCapture()
{
    // Text buffered before the capture must go to the old target, not into the file.
    std::fflush(stderr);
    char pattern[] = "/tmp/quelt-stderr-XXXXXX";
    file_ = mkstemp(pattern);
    if (file_ < 0)
        throw failure("mkstemp");
    // The file has no name from here on but lives while a descriptor is open, so nothing stays
    // behind in /tmp.
    unlink(pattern);
    saved_ = dup(STDERR_FILENO);
    dup2(file_, STDERR_FILENO);
}

StderrCapture::~StderrCapture()
{
    std::fflush(stderr);
    dup2(saved_, STDERR_FILENO);
    close(saved_);
    close(file_);
}

std::string StderrCapture::text() const
{
    std::fflush(stderr);
    std::string out;
    char buffer[4096];
    off_t offset = 0;
    ssize_t n;
    // file_ and standard error share one file offset after dup2. pread leaves it alone, so text()
    // can be called in mid-capture and again from the start.
    while ((n = pread(file_, buffer, sizeof buffer, offset)) > 0) {
        out.append(buffer, static_cast<size_t>(n));
        offset += n;
    }
    return out;
}

void makeDir(const std::string &path, unsigned mode)
{
    // The umask cuts the mode given to mkdir, so chmod sets the exact bits.
    if (mkdir(path.c_str(), 0700) != 0 || chmod(path.c_str(), mode) != 0)
        throw failure("mkdir " + path);
}

void makeSymlink(const std::string &target, const std::string &link)
{
    if (symlink(target.c_str(), link.c_str()) != 0)
        throw failure("symlink " + link);
}

void makeFifo(const std::string &path)
{
    if (mkfifo(path.c_str(), 0644) != 0)
        throw failure("mkfifo " + path);
}

std::string readFile(const std::string &path)
{
    FILE *file = std::fopen(path.c_str(), "rb");
    if (file == nullptr)
        throw failure("open " + path);
    std::string content;
    char buffer[4096];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, file)) > 0)
        content.append(buffer, n);
    std::fclose(file);
    return content;
}

unsigned permissionBits(const std::string &path)
{
    struct stat st;
    if (lstat(path.c_str(), &st) != 0)
        throw failure("lstat " + path);
    return st.st_mode & 07777;
}

bool exists(const std::string &path)
{
    struct stat st;
    return lstat(path.c_str(), &st) == 0;
}

std::string makeDirOfLength(const std::string &top, size_t length)
{
    constexpr size_t kWidth = 200;
    // There must be room for a slash and one character; this also keeps the unsigned subtractions
    // below from wrapping.
    if (length < top.size() + 2)
        throw std::invalid_argument("makeDirOfLength: too short");
    std::string path = top;
    // Stops with at most 250 characters left, so the last name fits the usual limit of 255, and a
    // round leaves at least 50 for it. For a top of 10 and a length of 500, 490 are left, then
    // 289, then 88: a slash and 87 letters.
    while (length - path.size() > kWidth + 50) {
        path += "/" + std::string(kWidth, 'd');
        makeDir(path);
    }
    path += "/" + std::string(length - path.size() - 1, 'e');
    makeDir(path);
    return path;
}

size_t makeDeepTree(const std::string &dir, unsigned levels, unsigned width)
{
    int fd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        throw failure("open " + dir);
    size_t length = dir.size();
    for (unsigned i = 0; i < levels; ++i) {
        const std::string name(width, static_cast<char>('a' + i % 26));
        if (mkdirat(fd, name.c_str(), 0755) != 0)
            throw failure("mkdirat");
        const int next = openat(fd, name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        // Closed before the check, so a failed openat leaks nothing, and the number of open
        // descriptors does not grow with the depth.
        close(fd);
        if (next < 0)
            throw failure("openat");
        fd = next;
        length += 1 + width;
    }
    const int file = openat(fd, "file", O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    close(fd);
    if (file < 0)
        throw failure("openat file");
    close(file);
    // The 5 is for "/file". A dir of 10 characters with 3 levels of width 100 gives 10 + 303 + 5 =
    // 318.
    return length + 5;
}

bool dropToNobody(bool keepRealRoot)
{
    const uid_t realUid = keepRealRoot ? 0 : kNobody;
    const gid_t realGid = keepRealRoot ? 0 : kNogroup;
    // The order matters: changing groups needs the privilege that setresuid gives up, so the user
    // ids go last.
    return setgroups(0, nullptr) == 0 && setresgid(realGid, kNogroup, realGid) == 0 &&
           setresuid(realUid, kNobody, realUid) == 0;
}

std::string runAsNobody(const std::string &root, const std::function<std::string()> &body,
                        bool keepRealRoot)
{
    return quelt_test::runInChroot(root, [&] {
        if (!dropToNobody(keepRealRoot))
            throw failure("drop to nobody");
        // Keeps the process's own /proc entries its own.
        prctl(PR_SET_DUMPABLE, 1);
        return body();
    });
}

std::string runOnSmallStack(size_t stackBytes, const std::function<std::string()> &body)
{
    return quelt_test::runInChroot("/", [&] {
        struct Call {
            const std::function<std::string()> *body;
            std::string result;
        } call{&body, "no thread"};
        pthread_attr_t attr;
        pthread_attr_init(&attr);
        pthread_attr_setstacksize(&attr, stackBytes);
        pthread_t thread;
        if (pthread_create(&thread, &attr, [](void *arg) -> void * {
                auto *c = static_cast<Call *>(arg);
                c->result = (*c->body)();
                return nullptr;
            }, &call) == 0)
            pthread_join(thread, nullptr);
        pthread_attr_destroy(&attr);
        return call.result;
    });
}

std::string runInThrowawayRoot(const std::string &mountPoint,
                               const std::function<std::string()> &body)
{
    return quelt_test::runInChroot("/", [&] {
        if (unshare(CLONE_NEWNS | CLONE_NEWPID) != 0 ||
            mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
            throw failure("unshare");
        // The first child in the new PID namespace is its process 1.
        try {
            return quelt_test::runInChroot("/", [&] {
                try {
                    if (mount("quelt_root", mountPoint.c_str(), "tmpfs", 0, "mode=0755") == 0 &&
                        mkdir((mountPoint + "/proc").c_str(), 0555) == 0 &&
                        chroot(mountPoint.c_str()) == 0 && chdir("/") == 0 &&
                        mount("proc", "/proc", "proc", MS_NOSUID | MS_NODEV | MS_NOEXEC,
                              nullptr) == 0)
                        return body();
                    return std::string("setup failed");
                } catch (const std::exception &e) {
                    return std::string("exception: ") + e.what();
                }
            });
        } catch (const std::runtime_error &e) {
            return std::string("process 1 of the throwaway root died: ") + e.what();
        }
    });
}

// A key must hold neither tab nor newline and a value no newline, or parseReport cuts the line
// elsewhere.
void addToReport(std::string &report, const std::string &key, const std::string &value)
{
    report += key + "\t" + value + "\n";
}

Report parseReport(const std::string &report)
{
    Report parsed;
    size_t begin = 0;
    while (begin < report.size()) {
        size_t end = report.find('\n', begin);
        // A last line without a newline still counts.
        if (end == std::string::npos)
            end = report.size();
        const std::string line = report.substr(begin, end - begin);
        const size_t tab = line.find('\t');
        // The first tab separates, so later ones stay in the value; a line without a tab is
        // skipped. Repeated keys gather their values in the order written.
        if (tab != std::string::npos)
            parsed[line.substr(0, tab)].push_back(line.substr(tab + 1));
        begin = end + 1;
    }
    return parsed;
}

} // namespace fileutil_test
