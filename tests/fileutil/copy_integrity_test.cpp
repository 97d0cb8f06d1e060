// copy_file and copy_dir never destroy data they were not asked to replace:
// sources that are no regular files, copies between two names of one
// file's bytes, failures half way, sources that grow or have holes, and
// permissions that would let others read what the source kept from them.
#include <array>
#include <atomic>
#include <csignal>
#include <sys/wait.h>
#include <cerrno>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <sys/xattr.h>
#include <thread>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <string>

#include "fileutil_support.h"
#include "mount_sandbox.h"
#include "quelt_core.h"

namespace {

using namespace fileutil_test;
using quelt_test::MountSandbox;

constexpr uid_t kNobody = 65534;
using Paths = std::vector<std::string>;

class CopyIntegrity : public testing::Test {
protected:
    void SetUp() override
    {
        QUELT_REQUIRE_MOUNTS();
        savedMask = umask(022);
        ASSERT_EQ(chmod(sandbox.top().c_str(), 0755), 0);
    }
    void TearDown() override { umask(savedMask); }

    std::string at(const std::string &relative) const { return sandbox.path(relative); }

    Paths names(const std::string &dir) { return listing(get_dir_list, dir); }

    // A pty of a private devpts instance below the test's directory: its
    // master (opened with flags) and the path of its slave.
    void openPty(int flags, int &master, std::string &slave)
    {
        sandbox.mount("devpts", at("pts"), "devpts", 0, "newinstance,ptmxmode=0666,mode=0620");
        master = open(at("pts/ptmx").c_str(), O_RDWR | O_NOCTTY | flags);
        ASSERT_GE(master, 0);
        unsigned number = 0;
        int unlock = 0;
        ASSERT_EQ(ioctl(master, TIOCSPTLCK, &unlock), 0);
        ASSERT_EQ(ioctl(master, TIOCGPTN, &number), 0);
        slave = at("pts/" + std::to_string(number));
    }

    MountSandbox sandbox;
    mode_t savedMask = 0;
};

// The merged view of an overlay and its upper layer name the same bytes
// under two identities, either way round (each on a fresh overlay: the
// layer changed under it is not what it shows any more).
TEST_F(CopyIntegrity, CopyBetweenAnOverlaysMergedViewAndItsUpperLayerKeepsTheBytes)
{
    struct Case {
        const char *source, *destination;
    };
    const Case cases[] = {{"merged/f", "upper/f"}, {"upper/f", "merged/f"}};
    int n = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.source) + " -> " + c.destination);
        const std::string top = at("o" + std::to_string(n++)) + "/";
        MountSandbox::makeDirs(top + "lower");
        MountSandbox::writeFile(top + "upper/f", "upper data");
        sandbox.overlay({top + "lower"}, top + "upper", top + "work", top + "merged");
        ASSERT_EQ(readFile(top + "merged/f"), "upper data");
        EXPECT_EQ(copy_file((top + c.source).c_str(), (top + c.destination).c_str()), 0);
        EXPECT_EQ(readFile(top + c.destination), "upper data");
        sandbox.unmount(top + "merged");
        EXPECT_EQ(readFile(top + "upper/f"), "upper data");
    }
}

// A loop device, through a node of the test's own, copied onto its own
// backing image, and a file copied onto the device: both refused, and the
// image keeps its bytes.
TEST_F(CopyIntegrity, LoopDeviceAndItsImageAreLeftAlone)
{
    const std::string device = sandbox.addDisk(4);
    struct stat st;
    ASSERT_EQ(stat(device.c_str(), &st), 0);
    ASSERT_EQ(mknod(at("loop").c_str(), S_IFBLK | 0600, st.st_rdev), 0);
    const std::string image = at(".disk0.img");
    struct stat before;
    ASSERT_EQ(stat(image.c_str(), &before), 0);
    MountSandbox::writeFile(at("file"), "file bytes");
    errno = 0;
    EXPECT_EQ(copy_file(at("loop").c_str(), image.c_str()), -1);
    EXPECT_EQ(errno, EINVAL);
    EXPECT_EQ(copy_file(at("file").c_str(), at("loop").c_str()), -1);
    EXPECT_EQ(errno, EINVAL);
    struct stat after;
    ASSERT_EQ(stat(image.c_str(), &after), 0);
    EXPECT_EQ(after.st_size, before.st_size);
    EXPECT_EQ(after.st_mtime, before.st_mtime);
}

// The secret replaces a file that nobody owns and all may read: the
// replacement is the caller's and keeps the secret's bits, so nobody
// cannot read it; whoever held the old file open still reads the old bytes.
TEST_F(CopyIntegrity, SecretCopiedOverAFileOthersMayReadStaysSecret)
{
    MountSandbox::writeFile(at("secret"), "SECRET");
    ASSERT_EQ(chmod(at("secret").c_str(), 0600), 0);
    MountSandbox::writeFile(at("open"), "old");
    ASSERT_EQ(chmod(at("open").c_str(), 0666), 0);
    ASSERT_EQ(chown(at("open").c_str(), kNobody, kNobody), 0);
    const int held = open(at("open").c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(held, 0);
    ASSERT_EQ(copy_file(at("secret").c_str(), at("open").c_str()), 0);
    EXPECT_EQ(readFile(at("open")), "SECRET");
    struct stat st;
    ASSERT_EQ(stat(at("open").c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, 0u);
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    char old[8] = {};
    EXPECT_EQ(pread(held, old, sizeof old, 0), 3);
    EXPECT_STREQ(old, "old");
    close(held);
    const std::string path = at("open");
    const std::string out = runAsNobody("/", [&] {
        const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd >= 0)
            close(fd);
        return std::string(fd >= 0 ? "readable" : std::strerror(errno));
    });
    EXPECT_EQ(out, std::strerror(EACCES));
}

// An access ACL with a mask: the mode's group bits show the mask, r here,
// while the owning group itself has nothing. A copy, which has no ACL,
// gives its group what the owning group had.
TEST_F(CopyIntegrity, GroupBitsOfASourceWithAnAclComeFromTheOwningGroupEntry)
{
    MountSandbox::writeFile(at("tree/f"), "x");
    const auto entry = [](uint16_t tag, uint16_t perm, uint32_t id) {
        std::string bytes(8, '\0');
        bytes[0] = char(tag & 0xff), bytes[1] = char(tag >> 8);
        bytes[2] = char(perm & 0xff), bytes[3] = char(perm >> 8);
        for (int i = 0; i < 4; ++i)
            bytes[4 + i] = char((id >> (8 * i)) & 0xff);
        return bytes;
    };
    const uint32_t none = 0xffffffffu;
    const std::string acl = std::string("\x02\0\0\0", 4) + entry(0x01, 6, none) +
                            entry(0x02, 4, kNobody) + entry(0x04, 0, none) +
                            entry(0x10, 4, none) + entry(0x20, 0, none);
    if (setxattr(at("tree/f").c_str(), "system.posix_acl_access", acl.data(), acl.size(), 0) != 0)
        GTEST_SKIP() << "no ACLs here: " << std::strerror(errno);
    ASSERT_EQ(permissionBits(at("tree/f")), 0640u); // the mask shows as the group bits
    ASSERT_EQ(copy_file(at("tree/f").c_str(), at("copy").c_str()), 0);
    EXPECT_EQ(permissionBits(at("copy")), 0600u);
    makeDir(at("dst"));
    ASSERT_EQ(copy_dir(at("tree").c_str(), at("dst").c_str()), 0);
    EXPECT_EQ(permissionBits(at("dst/tree/f")), 0600u);
}

// A copy that runs out of room: the destination it was to replace keeps
// its bytes, and nothing partial is left beside it.
TEST_F(CopyIntegrity, FailedCopyLeavesTheOldDestinationAndNothingPartial)
{
    sandbox.mount("quelt_small", at("small"), "tmpfs", 0, "size=64k");
    MountSandbox::writeFile(at("small/dest"), "original");
    MountSandbox::writeFile(at("big"), std::string(256 * 1024, 'b'));
    errno = 0;
    EXPECT_EQ(copy_file(at("big").c_str(), at("small/dest").c_str()), -1);
    EXPECT_EQ(errno, ENOSPC);
    EXPECT_EQ(readFile(at("small/dest")), "original");
    EXPECT_EQ(names(at("small")), Paths{at("small/dest")});
    // And in a tree copy, the file that did not fit is not left half made,
    // and the copy says that it failed.
    MountSandbox::writeFile(at("tree/big"), std::string(256 * 1024, 'b'));
    errno = 0;
    EXPECT_EQ(copy_dir(at("tree").c_str(), at("small").c_str()), -1);
    EXPECT_EQ(errno, ENOSPC);
    EXPECT_EQ(names(at("small/tree")), Paths{});
}

// Sources that never end are refused at once, with EINVAL: a node like
// /dev/zero of the test's own and a pty of a private devpts instance. In a
// child with an alarm, so that a copy that runs on fails the test.
TEST_F(CopyIntegrity, SourcesThatAreNoRegularFilesAreRefused)
{
    ASSERT_EQ(mknod(at("zero").c_str(), S_IFCHR | 0666, makedev(1, 5)), 0);
    int master = -1;
    std::string pty;
    ASSERT_NO_FATAL_FAILURE(openPty(O_CLOEXEC, master, pty));
    const int socketFd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    struct sockaddr_un address = {};
    address.sun_family = AF_UNIX;
    const std::string socketPath = at("sock");
    ASSERT_LT(socketPath.size(), sizeof address.sun_path);
    std::strcpy(address.sun_path, socketPath.c_str());
    ASSERT_EQ(bind(socketFd, reinterpret_cast<sockaddr *>(&address), sizeof address), 0);
    const std::string out = quelt_test::runInChroot("/", [&] {
        alarm(10);
        std::string results;
        for (const std::string &source : {at("zero"), pty, socketPath}) {
            errno = 0;
            const int result = copy_file(source.c_str(), at("out").c_str());
            results += std::to_string(result) + " " + std::strerror(errno) + "\n";
        }
        return results;
    });
    close(socketFd);
    close(master);
    const std::string refused = "-1 " + std::string(std::strerror(EINVAL)) + "\n";
    EXPECT_EQ(out, refused + refused + refused);
    EXPECT_FALSE(exists(at("out")));
}

// A destination that is no regular file is never opened for writing:
// a node like /dev/null of the test's own, and a pty slave of a private
// devpts instance, which would hand the bytes to whoever holds its master.
TEST_F(CopyIntegrity, CharacterDeviceDestinationsAreRefused)
{
    ASSERT_EQ(mknod(at("null").c_str(), S_IFCHR | 0666, makedev(1, 3)), 0);
    int master = -1;
    std::string pty;
    ASSERT_NO_FATAL_FAILURE(openPty(O_NONBLOCK | O_CLOEXEC, master, pty));
    MountSandbox::writeFile(at("file"), "SECRET");
    for (const std::string &destination : {at("null"), pty}) {
        SCOPED_TRACE(destination);
        errno = 0;
        EXPECT_EQ(copy_file(at("file").c_str(), destination.c_str()), -1);
        EXPECT_EQ(errno, EINVAL);
        struct stat st;
        ASSERT_EQ(lstat(destination.c_str(), &st), 0);
        EXPECT_TRUE(S_ISCHR(st.st_mode));
    }
    char byte;
    EXPECT_LT(read(master, &byte, 1), 0); // nothing reached the terminal
    close(master);
}

// A file appended to while it is copied: the copy ends where the file
// ended when it was opened, a prefix of what it became.
TEST_F(CopyIntegrity, SourceAppendedToWhileCopiedEndsWhereItWasOpened)
{
    sandbox.mount("quelt_grow", at("grow"), "tmpfs", 0, "size=160m");
    const std::string source = at("grow/log");
    MountSandbox::writeFile(source, std::string(1024 * 1024, 'a'));
    constexpr off_t kCap = 128 * 1024 * 1024;
    std::atomic<bool> started{false}, done{false};
    std::thread appender([&] {
        const int fd = open(source.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
        const std::string chunk(64 * 1024, 'b');
        started = true;
        for (off_t written = 0; fd >= 0 && !done && written < kCap;
             written += static_cast<off_t>(chunk.size()))
            if (write(fd, chunk.data(), chunk.size()) <= 0)
                break;
        if (fd >= 0)
            close(fd);
    });
    while (!started) {
    }
    const int result = copy_file(source.c_str(), at("grow/copy").c_str());
    done = true;
    appender.join();
    ASSERT_EQ(result, 0);
    const std::string copy = readFile(at("grow/copy"));
    const std::string grown = readFile(source);
    EXPECT_GE(copy.size(), 1024u * 1024u);
    EXPECT_LT(copy.size(), grown.size());
    EXPECT_EQ(grown.compare(0, copy.size(), copy), 0);
}

// A large file with few blocks used: its holes stay holes in the copies.
TEST_F(CopyIntegrity, HolesOfASparseSourceStayHoles)
{
    sandbox.mount("quelt_sparse", at("sp"), "tmpfs", 0, "size=32m");
    constexpr off_t kSize = 256 * 1024 * 1024;
    MountSandbox::makeDirs(at("sp/tree"));
    const int fd = open(at("sp/tree/f").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(ftruncate(fd, kSize), 0);
    ASSERT_EQ(pwrite(fd, "middle", 6, kSize / 2), 6);
    ASSERT_EQ(pwrite(fd, "end", 3, kSize - 3), 3);
    close(fd);
    makeDir(at("sp/dst"));
    ASSERT_EQ(copy_file(at("sp/tree/f").c_str(), at("sp/copy").c_str()), 0);
    ASSERT_EQ(copy_dir(at("sp/tree").c_str(), at("sp/dst").c_str()), 0);
    for (const std::string &copy : {at("sp/copy"), at("sp/dst/tree/f")}) {
        SCOPED_TRACE(copy);
        struct stat st;
        ASSERT_EQ(stat(copy.c_str(), &st), 0);
        EXPECT_EQ(st.st_size, kSize);
        EXPECT_LT(st.st_blocks * 512, 1024 * 1024);
        const int in = open(copy.c_str(), O_RDONLY | O_CLOEXEC);
        char middle[7] = {}, end[4] = {}, hole[4] = {1, 1, 1, 1};
        EXPECT_EQ(pread(in, middle, 6, kSize / 2), 6);
        EXPECT_EQ(pread(in, end, 3, kSize - 3), 3);
        EXPECT_EQ(pread(in, hole, 4, kSize / 4), 4);
        close(in);
        EXPECT_STREQ(middle, "middle");
        EXPECT_STREQ(end, "end");
        EXPECT_EQ(std::string(hole, 4), std::string(4, '\0'));
    }
}

// An overlay whose upper or work directory lies within the source: a copy
// into it would land in the source again. Refused before anything is
// made, like a copy into the source itself.
TEST_F(CopyIntegrity, CopyIntoAnOverlayWritingIntoTheSourceIsRefused)
{
    MountSandbox::writeFile(at("src/f"), "x");
    MountSandbox::makeDirs(at("lower/sub"));
    sandbox.overlay({at("lower")}, at("src/upper"), at("src/work"), at("ov"));
    sandbox.overlay({at("lower")}, at("up2"), at("src/work2"), at("ov2"));
    for (const char *destination : {"ov", "ov/sub", "ov2"}) {
        EXPECT_EQ(copy_dir(at("src").c_str(), at(destination).c_str()), -1) << destination;
        EXPECT_FALSE(exists(at(destination) + "/src")) << destination;
    }
    EXPECT_FALSE(exists(at("src/upper/src")));
    EXPECT_FALSE(exists(at("up2/src")));
    // An overlay writing elsewhere takes the copy as ever.
    sandbox.overlay({at("lower")}, at("up3"), at("work3"), at("ov3"));
    EXPECT_EQ(copy_dir(at("src").c_str(), at("ov3").c_str()), 0);
    EXPECT_EQ(readFile(at("up3/src/f")), "x");
}

// An overlay mounted with its layers given relative to where its mounter
// stood, as the mount table then shows them: where a copy into it lands
// cannot be told, here inside the source. Refused before anything is made.
TEST_F(CopyIntegrity, CopyIntoAnOverlayWithRelativeLayersIsRefused)
{
    MountSandbox::writeFile(at("src/f"), "x");
    MountSandbox::makeDirs(at("lower"));
    MountSandbox::makeDirs(at("src/upper"));
    MountSandbox::makeDirs(at("src/work"));
    {
        WorkingDirectory cwd(sandbox.top());
        sandbox.mount("overlay", at("ov"), "overlay", 0,
                      "lowerdir=lower,upperdir=src/upper,workdir=src/work");
    }
    errno = 0;
    EXPECT_EQ(copy_dir(at("src").c_str(), at("ov").c_str()), -4);
    EXPECT_EQ(errno, EINVAL);
    EXPECT_FALSE(exists(at("src/upper/src")));
}

// A POSIX ACL as its extended attribute stores it.
std::string aclBytes(const std::vector<std::array<uint32_t, 3>> &entries)
{
    std::string bytes("\x02\0\0\0", 4);
    for (const auto &[tag, perm, id] : entries) {
        bytes += char(tag & 0xff), bytes += char(tag >> 8);
        bytes += char(perm & 0xff), bytes += char(perm >> 8);
        for (int i = 0; i < 4; ++i)
            bytes += char((id >> (8 * i)) & 0xff);
    }
    return bytes;
}

// Directories that hand what is made in them to another principal: one
// whose setgid bit gives new entries the group of nobody, one whose
// default ACL gives nobody rwx. A source only its group (root) may read
// is copied into each, alone and in a tree: every copy keeps the source's
// group and no ACL, so nobody reads none of them.
TEST_F(CopyIntegrity, CopiesIntoDirectoriesThatGiveOthersAccessStayTheSources)
{
    MountSandbox::writeFile(at("tree/secret"), "SECRET");
    ASSERT_EQ(chmod(at("tree/secret").c_str(), 0640), 0);
    ASSERT_EQ(chmod(at("tree").c_str(), 0750), 0);
    makeDir(at("setgid"), 0777);
    ASSERT_EQ(chown(at("setgid").c_str(), 0, kNobody), 0);
    ASSERT_EQ(chmod(at("setgid").c_str(), 02777), 0);
    makeDir(at("acl"), 0777);
    const uint32_t none = 0xffffffffu;
    const std::string defaultAcl = aclBytes({{0x01, 7, none}, {0x02, 7, kNobody},
                                             {0x04, 5, none}, {0x10, 7, none}, {0x20, 5, none}});
    if (setxattr(at("acl").c_str(), "system.posix_acl_default", defaultAcl.data(),
                 defaultAcl.size(), 0) != 0)
        GTEST_SKIP() << "no ACLs here: " << std::strerror(errno);
    Paths copies;
    for (const char *dir : {"setgid", "acl"}) {
        SCOPED_TRACE(dir);
        const std::string file = at(dir) + "/copy";
        ASSERT_EQ(copy_file(at("tree/secret").c_str(), file.c_str()), 0);
        ASSERT_EQ(copy_dir(at("tree").c_str(), at(dir).c_str()), 0);
        for (const std::string &made : {file, at(dir) + "/tree", at(dir) + "/tree/secret"}) {
            struct stat st;
            ASSERT_EQ(lstat(made.c_str(), &st), 0) << made;
            EXPECT_EQ(st.st_gid, 0u) << made;
            EXPECT_EQ(getxattr(made.c_str(), "system.posix_acl_access", nullptr, 0), -1) << made;
            copies.push_back(made);
        }
        EXPECT_EQ(permissionBits(file), 0640u);
        EXPECT_EQ(permissionBits(at(dir) + "/tree"), 0750u);
    }
    const std::string out = runAsNobody("/", [&] {
        std::string opened;
        for (const std::string &made : copies) {
            const int fd = open(made.c_str(), O_RDONLY | O_CLOEXEC);
            if (fd >= 0) {
                opened += made + "\n";
                close(fd);
            }
        }
        return opened;
    });
    EXPECT_EQ(out, "");
}

// A file bind-mounted over the destination, as a container's /etc/hosts:
// nothing can be renamed over a mount point, so it is written in place.
TEST_F(CopyIntegrity, BindMountedDestinationIsWrittenInPlace)
{
    MountSandbox::writeFile(at("src"), "new hosts");
    MountSandbox::writeFile(at("host/hosts"), "old hosts, somewhat longer");
    MountSandbox::writeFile(at("etc/hosts"), "");
    ASSERT_EQ(::mount(at("host/hosts").c_str(), at("etc/hosts").c_str(), nullptr, MS_BIND,
                      nullptr),
              0);
    struct Unmount {
        std::string path;
        ~Unmount() { umount2(path.c_str(), MNT_DETACH); }
    } unmount{at("etc/hosts")};
    errno = 0;
    EXPECT_EQ(copy_file(at("src").c_str(), at("etc/hosts").c_str()), 0) << std::strerror(errno);
    EXPECT_EQ(readFile(at("etc/hosts")), "new hosts");
    EXPECT_EQ(readFile(at("host/hosts")), "new hosts");
    EXPECT_EQ(names(at("etc")), Paths{at("etc/hosts")});
}

// Pseudo files whose size says 0 are read to their end: a short one, one
// of many blocks, and one that would not end soon (the bound, EFBIG).
TEST_F(CopyIntegrity, PseudoFilesAreCopiedWhole)
{
    for (const char *pseudo : {"/proc/version", "/proc/kallsyms"}) {
        SCOPED_TRACE(pseudo);
        struct stat st;
        ASSERT_EQ(stat(pseudo, &st), 0);
        ASSERT_EQ(st.st_size, 0);
        ASSERT_EQ(copy_file(pseudo, at("copy").c_str()), 0);
        const std::string copy = readFile(at("copy"));
        EXPECT_FALSE(copy.empty());
        EXPECT_TRUE(copy == readFile(pseudo)) << copy.size();
    }
    EXPECT_GT(readFile(at("copy")).size(), 128u * 1024u);
    errno = 0;
    EXPECT_EQ(copy_file("/proc/self/pagemap", at("map").c_str()), -1);
    EXPECT_EQ(errno, EFBIG);
    EXPECT_FALSE(exists(at("map")));
}

// The tree of a process in /proc holds files that cannot be read (mem, at
// its first byte): the copy says that it failed.
TEST_F(CopyIntegrity, TreeCopyThatCouldNotCopyAFileFails)
{
    const pid_t child = fork();
    if (child == 0) {
        pause();
        _exit(0);
    }
    makeDir(at("dst"));
    const std::string tree = "/proc/" + std::to_string(child);
    StderrCapture stderrText; // links to sockets and pipes: "unknow file type!"
    errno = 0;
    const int result = copy_dir(tree.c_str(), at("dst").c_str());
    const int error = errno;
    kill(child, SIGKILL);
    waitpid(child, nullptr, 0);
    EXPECT_EQ(result, -1);
    EXPECT_NE(error, 0);
    EXPECT_TRUE(exists(at("dst/" + std::to_string(child) + "/status")));
}

} // namespace
