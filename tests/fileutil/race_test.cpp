// Root copies while an unprivileged process swaps what it copies, or where
// the copy goes, for symbolic links to places only root may read: nothing
// outside the tree is ever read or written.
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <string>

#include "fileutil_support.h"
#include "mount_sandbox.h"
#include "quelt_core.h"

namespace {

using namespace fileutil_test;
using quelt_test::MountSandbox;

constexpr uid_t kNobody = 65534;
constexpr int kRounds = 1500;

// A child process that drops to the user nobody and runs `swap` over and
// over until the racer goes away. swap may only make system calls.
class Racer {
public:
    explicit Racer(const std::function<void()> &swap)
    {
        pid_ = fork();
        if (pid_ == 0) {
            if (!dropToNobody())
                _exit(1);
            for (;;)
                swap();
        }
    }
    ~Racer()
    {
        if (pid_ > 0) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
    }
    Racer(const Racer &) = delete;
    Racer &operator=(const Racer &) = delete;

    bool running() const { return pid_ > 0; }

private:
    pid_t pid_ = -1;
};

class CopyRace : public testing::Test {
protected:
    void SetUp() override
    {
        QUELT_REQUIRE_MOUNTS();
        ASSERT_EQ(chmod(sandbox.top().c_str(), 0755), 0);
        // The root-only place the racer points its links at.
        makeDir(at("secret"), 0700);
        MountSandbox::writeFile(at("secret/key"), "SECRET");
        ASSERT_EQ(chmod(at("secret/key").c_str(), 0600), 0);
        // The racer's own directory.
        makeDir(at("play"), 0755);
        ASSERT_EQ(chown(at("play").c_str(), kNobody, kNobody), 0);
    }

    std::string at(const std::string &relative) const { return sandbox.path(relative); }

    // Everything below dir that holds the secret.
    std::vector<std::string> leaks(const std::string &dir)
    {
        std::vector<std::string> found;
        const std::vector<std::string> copied = listing(get_file_list_from_dir, dir);
        for (const std::string &path : copied) {
            struct stat st;
            if (lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && readFile(path) == "SECRET")
                found.push_back(path);
        }
        if (copied.empty())
            ADD_FAILURE() << "nothing was copied to " << dir;
        return found;
    }

    MountSandbox sandbox;
};

TEST_F(CopyRace, DestinationSwappedForALink)
{
    MountSandbox::writeFile(at("data"), "data");
    const std::string victim = at("secret/key");
    const std::string out = at("play/out");
    Racer racer([&] {
        unlink(out.c_str());
        (void)!symlink(victim.c_str(), out.c_str());
    });
    ASSERT_TRUE(racer.running());
    for (int i = 0; i < kRounds; ++i)
        copy_file(at("data").c_str(), out.c_str());
    EXPECT_EQ(readFile(victim), "SECRET");
}

TEST_F(CopyRace, SourceSwappedForALink)
{
    const std::string secret = at("secret/key");
    const std::string in = at("play/in");
    Racer racer([&] {
        unlink(in.c_str());
        (void)!symlink(secret.c_str(), in.c_str());
        unlink(in.c_str());
        const int fd = open(in.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        if (fd >= 0) {
            (void)!write(fd, "plain", 5);
            close(fd);
        }
    });
    ASSERT_TRUE(racer.running());
    makeDir(at("copies"));
    // The racer may take a while to start: the rounds go on until some copy
    // has met the plain file.
    int copied = 0;
    for (int i = 0; i < kRounds || (copied == 0 && i < 100 * kRounds); ++i)
        copied += copy_file(in.c_str(), at("copies/" + std::to_string(i % 50)).c_str()) == 0;
    EXPECT_EQ(leaks(at("copies")), std::vector<std::string>{});
}

TEST_F(CopyRace, SubdirectorySwappedForALink)
{
    MountSandbox::makeDirs(at("play/src/sub"));
    MountSandbox::writeFile(at("play/src/sub/key"), "plain");
    ASSERT_EQ(std::system(("chown -R nobody: '" + at("play/src") + "'").c_str()), 0);
    const std::string sub = at("play/src/sub");
    const std::string link = at("play/src/link");
    makeSymlink(at("secret"), link);
    ASSERT_EQ(lchown(link.c_str(), kNobody, kNobody), 0);
    // The directory and the link trade places, atomically, over and over.
    Racer racer([&] { renameat2(AT_FDCWD, sub.c_str(), AT_FDCWD, link.c_str(), RENAME_EXCHANGE); });
    ASSERT_TRUE(racer.running());
    makeDir(at("copies"));
    for (int i = 0; i < kRounds / 5; ++i) {
        const std::string dst = at("copies/" + std::to_string(i));
        makeDir(dst);
        copy_dir(at("play/src").c_str(), dst.c_str());
    }
    EXPECT_EQ(leaks(at("copies")), std::vector<std::string>{});
}

// A directory only root may enter and an open one of the racer's trade
// places while they are copied, the source itself or a subdirectory: what
// the root-only one holds never lands in a copy that others may enter.
TEST_F(CopyRace, RootOnlyDirectoryExchangedForAnOpenOne)
{
    struct Case {
        const char *name;
        std::string source; // what copy_dir is given
    };
    const Case cases[] = {
        {"the source", at("play/pub")},
        {"a subdirectory", at("play")},
    };
    MountSandbox::writeFile(at("play/pub/open"), "plain");
    ASSERT_EQ(chown(at("play/pub").c_str(), kNobody, kNobody), 0);
    makeDir(at("play/private"), 0700);
    MountSandbox::writeFile(at("play/private/key"), "SECRET");
    const std::string pub = at("play/pub");
    const std::string priv = at("play/private");
    Racer racer([&] { renameat2(AT_FDCWD, pub.c_str(), AT_FDCWD, priv.c_str(), RENAME_EXCHANGE); });
    ASSERT_TRUE(racer.running());
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const std::string copies = at(std::string("copies-") + (c.source == pub ? "top" : "sub"));
        makeDir(copies);
        for (int i = 0; i < kRounds / 5; ++i) {
            const std::string dst = copies + "/" + std::to_string(i);
            makeDir(dst);
            copy_dir(c.source.c_str(), dst.c_str());
        }
        std::vector<std::string> opened;
        for (const std::string &key : leaks(copies)) {
            const std::string dir = key.substr(0, key.rfind('/'));
            if (permissionBits(dir) != 0700)
                opened.push_back(dir);
        }
        EXPECT_EQ(opened, std::vector<std::string>{});
    }
}

// The file listing goes down by paths; the racer trades a directory above
// the one being read for a link to a root-only place that holds a
// directory of the same name: nothing listed lies there.
TEST_F(CopyRace, ListingFollowsNoDirectoryAboveSwappedForALink)
{
    MountSandbox::makeDirs(at("play/src/sub/inner"));
    MountSandbox::writeFile(at("play/src/sub/inner/f"), "plain");
    ASSERT_EQ(std::system(("chown -R nobody: '" + at("play/src") + "'").c_str()), 0);
    makeDir(at("secret/inner"), 0700);
    MountSandbox::writeFile(at("secret/inner/key"), "SECRET");
    const std::string sub = at("play/src/sub");
    const std::string link = at("play/src/link");
    makeSymlink(at("secret"), link);
    ASSERT_EQ(lchown(link.c_str(), kNobody, kNobody), 0);
    Racer racer([&] { renameat2(AT_FDCWD, sub.c_str(), AT_FDCWD, link.c_str(), RENAME_EXCHANGE); });
    ASSERT_TRUE(racer.running());
    std::vector<std::string> outside;
    for (int i = 0; i < kRounds; ++i) {
        for (const std::string &path : listing(get_file_list_from_dir, at("play/src")))
            if (path.rfind(at("play/src/"), 0) != 0)
                outside.push_back(path);
    }
    EXPECT_EQ(outside, std::vector<std::string>{});
}

// The racer moves the new copy away and puts a link to the root-only
// directory in its place: files keep going into the copy, not there.
TEST_F(CopyRace, CopySwappedForALink)
{
    MountSandbox::makeDirs(at("src/sub"));
    for (int i = 0; i < 5; ++i)
        MountSandbox::writeFile(at("src/sub/f" + std::to_string(i)), "data");
    const std::string secret = at("secret");
    const std::string copy = at("play/src");
    const std::string away = at("play/away");
    Racer racer([&] {
        if (rename(copy.c_str(), away.c_str()) == 0) {
            (void)!symlink(secret.c_str(), copy.c_str());
            unlink(copy.c_str());
        }
    });
    ASSERT_TRUE(racer.running());
    for (int i = 0; i < kRounds / 5; ++i) {
        copy_dir(at("src").c_str(), at("play").c_str());
        remove_dir(copy.c_str());
        remove_dir(away.c_str());
    }
    EXPECT_EQ(listing(get_dir_list, secret), std::vector<std::string>{secret + "/key"});
}

// In a directory all may write (1777), the racer trades its own directory
// and its link to a directory of root's, outside, while root removes both
// names written with a trailing '/': the directory outside is never
// emptied.
TEST_F(CopyRace, RemovalOfANameExchangedForALinkWithATrailingSlash)
{
    makeDir(at("sticky"), 01777);
    for (int i = 0; i < 5; ++i)
        MountSandbox::writeFile(at("secret/f" + std::to_string(i)), "x");
    const std::string dir = at("sticky/d");
    const std::string link = at("sticky/l");
    makeDir(dir);
    ASSERT_EQ(chown(dir.c_str(), kNobody, kNobody), 0);
    makeSymlink(at("secret"), link);
    ASSERT_EQ(lchown(link.c_str(), kNobody, kNobody), 0);
    Racer racer([&] {
        if (renameat2(AT_FDCWD, dir.c_str(), AT_FDCWD, link.c_str(), RENAME_EXCHANGE) != 0)
            mkdir(dir.c_str(), 0755); // removed meanwhile
    });
    ASSERT_TRUE(racer.running());
    for (int i = 0; i < kRounds; ++i) {
        remove_dir((link + "/").c_str());
        remove_dir((dir + "/").c_str());
    }
    for (int i = 0; i < 5; ++i)
        EXPECT_TRUE(exists(at("secret/f" + std::to_string(i)))) << i;
    EXPECT_TRUE(exists(at("secret/key")));
}

// The racer may write the destination: it moves each new copy away and
// puts a directory of its own in its place, with a file all may read
// where the secret would go. The secret never lands in anything of its.
TEST_F(CopyRace, CopySwappedForADirectoryOfTheRacers)
{
    makeDir(at("src"), 0700);
    MountSandbox::writeFile(at("src/key"), "SECRET");
    ASSERT_EQ(chmod(at("src/key").c_str(), 0600), 0);
    const std::string copy = at("play/src");
    const std::string play = at("play");
    Racer racer([&] {
        // Moves whatever is at the copy's name away, its own directories
        // too, so that a secret that got into one stays to be seen.
        static unsigned moved = 0;
        if (rename(copy.c_str(), (play + "/away" + std::to_string(moved)).c_str()) == 0)
            ++moved;
        if (mkdir(copy.c_str(), 0777) == 0) {
            const int fd = open((copy + "/key").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0666);
            if (fd >= 0)
                close(fd);
        }
    });
    ASSERT_TRUE(racer.running());
    // The racer must strike between two calls: many rounds, for a few
    // seconds at most.
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    for (int i = 0; i < 20 * kRounds && std::chrono::steady_clock::now() < end; ++i) {
        copy_dir(at("src").c_str(), play.c_str());
        remove_dir(copy.c_str());
    }
    std::vector<std::string> theirs;
    for (const std::string &path : listing(get_file_list_from_dir, play)) {
        struct stat st;
        if (lstat(path.c_str(), &st) == 0 && st.st_uid == kNobody && readFile(path) == "SECRET")
            theirs.push_back(path);
    }
    EXPECT_EQ(theirs, std::vector<std::string>{});
}

// The racer owns a file that root copies, and truncates and refills it
// with the same bytes over and over: a copy that says 0 holds what the
// file held at one moment (none of the bytes, some or all of them), never
// zeros where it had them. For some seconds.
TEST_F(CopyRace, SourceTruncatedAndRefilledWhileCopied)
{
    const std::string data(64 * 1024, 'x');
    const std::string source = at("play/data");
    MountSandbox::writeFile(source, data);
    ASSERT_EQ(chown(source.c_str(), kNobody, kNobody), 0);
    Racer racer([&] {
        const int fd = open(source.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
        if (fd >= 0) {
            (void)!write(fd, data.data(), data.size());
            close(fd);
        }
    });
    ASSERT_TRUE(racer.running());
    const std::string copy = at("copy");
    int copied = 0, whole = 0, wrong = 0;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(3);
    for (int i = 0; i < 20000 && std::chrono::steady_clock::now() < end; ++i) {
        if (copy_file(source.c_str(), copy.c_str()) != 0)
            continue;
        ++copied;
        const std::string got = readFile(copy);
        whole += got == data;
        if (got.find_first_not_of('x') != std::string::npos && wrong++ == 0)
            ADD_FAILURE() << got.size() << " bytes, the first zero at " << got.find('\0');
    }
    EXPECT_EQ(wrong, 0) << "of " << copied << " copies";
    EXPECT_GT(whole, 0);
}

// A copy killed half way leaves nothing behind: not the file it was
// writing, nor the room it took. Each round kills the copier once the
// copy's bytes show in the file system it writes to.
TEST_F(CopyRace, CopyKilledHalfWayLeavesNothing)
{
    sandbox.mount("quelt_src", at("src"), "tmpfs", 0, "size=80m");
    sandbox.mount("quelt_dst", at("dst"), "tmpfs", 0, "size=160m");
    constexpr size_t kSize = 64 * 1024 * 1024;
    MountSandbox::writeFile(at("src/big"), std::string(kSize, 'b'));
    const auto used = [&] {
        struct statvfs fs;
        return statvfs(at("dst").c_str(), &fs) == 0 ? (fs.f_blocks - fs.f_bfree) * fs.f_frsize
                                                     : 0;
    };
    const std::string source = at("src/big"), destination = at("dst/copy");
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        const unsigned long before = used();
        const pid_t copier = fork();
        if (copier == 0) {
            for (;;)
                copy_file(source.c_str(), destination.c_str());
        }
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (used() < before + kSize / 4 && std::chrono::steady_clock::now() < end) {
        }
        kill(copier, SIGKILL);
        waitpid(copier, nullptr, 0);
        const std::vector<std::string> left = listing(get_dir_list, at("dst"));
        EXPECT_TRUE(left.empty() || left == std::vector<std::string>{destination});
        if (exists(destination)) {
            EXPECT_EQ(readFile(destination).size(), kSize);
        }
        EXPECT_LE(used(), (exists(destination) ? kSize : 0) + 1024 * 1024);
    }
}

} // namespace
