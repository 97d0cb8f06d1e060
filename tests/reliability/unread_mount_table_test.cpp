// A mount table that cannot be read, or reads as no table, gives no answer:
// every answer would lack the mappings of the mounts and pass for right.
// Each case runs in a chroot whose /proc/self/mountinfo is missing, a
// plain file written by the test, or something that is no file, as a
// hostile /proc may hold; nothing there may make a call hang or read
// without end.
#include <gtest/gtest.h>

#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstring>
#include <optional>
#include <string>

#include "case_name.h"
#include "log_capture.h"
#include "mount_sandbox.h"
#include "normalize_calls.h"

namespace {

using quelt_test::MountSandbox;

const char kBind[] = "/sysroot/deploy/var/log/x";

// One line as the kernel writes it: the disk at /sysroot and its var at /var.
const std::string kTable = "20 1 7:3 / /sysroot rw - ext4 /dev/vda3 rw\n"
                           "21 1 7:3 /deploy/var /var rw - ext4 /dev/vda3 rw\n";

// What stands at /proc/self/mountinfo in the chroot.
enum class Stand { Missing, File, Fifo, Directory, SparseFile, FileReadInterrupted };

struct UnreadCase {
    const char *name;
    Stand stand;
    std::string mountInfo;  // the file's text, or a sparse file's size in MiB
    int error;
    std::string record;     // of the mount table, for each call
};

void PrintTo(const UnreadCase &c, std::ostream *os)
{
    *os << c.name;
}

class UnreadMountTableTest : public testing::TestWithParam<UnreadCase> {
protected:
    void SetUp() override { QUELT_REQUIRE_MOUNTS(); }
};

// Has every read() of the calling process fail with EINTR, as a signal
// that keeps coming or a seccomp policy may; the rest passes.
bool interruptEveryRead()
{
    sock_filter filter[] = {
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SYS_read, 0, 1),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | EINTR),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
    };
    sock_fprog program{static_cast<unsigned short>(sizeof filter / sizeof filter[0]), filter};
    return prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 &&
           prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) == 0;
}

// Inside the chroot: the single answer, errno, the batch's, and the log.
// A call that hangs ends the chroot's process by the alarm.
std::string answers(bool interrupted)
{
    alarm(20);
    if (interrupted && !interruptEveryRead())
        return "no filter";
    quelt_test::clearLog();
    quelt_test::refillCallBudget();
    errno = 0;
    const std::optional<std::string> single = quelt_test::normalizePath(kBind);
    const int singleError = errno;
    errno = 0;
    const auto batch = quelt_test::normalizeBatch({std::string(kBind), std::string("/etc/x")});
    const int batchError = errno;
    return "single " + single.value_or("NULL") + " " + std::strerror(singleError) + "\nbatch " +
           (batch ? "answered" : "NULL") + " " + std::strerror(batchError) + "\n" +
           quelt_test::logTranscript();
}

std::string unread(int error, const std::string &record)
{
    const std::string text = std::strerror(error);
    const std::string line = "3|processMountInfo|" + record + "\n";
    return "single NULL " + text + "\nbatch NULL " + text + "\n" + line + line;
}

void placeMountInfo(const MountSandbox &sandbox, const UnreadCase &c)
{
    const std::string path = sandbox.path("proc/self/mountinfo");
    switch (c.stand) {
    case Stand::Missing:
        break;
    case Stand::File:
    case Stand::FileReadInterrupted:
        MountSandbox::writeFile(path, c.mountInfo);
        break;
    case Stand::Fifo:
        ASSERT_EQ(mkfifo(path.c_str(), 0600), 0);
        break;
    case Stand::Directory:
        MountSandbox::makeDirs(path);
        break;
    case Stand::SparseFile:
        MountSandbox::writeFile(path, "");
        ASSERT_EQ(truncate(path.c_str(), std::stol(c.mountInfo) << 20), 0);
        break;
    }
}

TEST_P(UnreadMountTableTest, GivesNoAnswerButTheRecordAndErrno)
{
    MountSandbox sandbox;
    MountSandbox::makeDirs(sandbox.path("proc/self"));
    placeMountInfo(sandbox, GetParam());
    const bool interrupted = GetParam().stand == Stand::FileReadInterrupted;
    const std::string out =
        quelt_test::runInChroot(sandbox.top(), [interrupted] { return answers(interrupted); });
    // Only the records of the mount table and the results are compared.
    std::string kept;
    for (size_t at = 0, end; at < out.size(); at = end + 1) {
        end = out.find('\n', at);
        const std::string line = out.substr(at, end - at + 1);
        if (line.find("|processMountInfo|") != std::string::npos || line.rfind("single", 0) == 0 ||
            line.rfind("batch", 0) == 0)
            kept += line;
    }
    EXPECT_EQ(kept, unread(GetParam().error, GetParam().record));
}

const char kUnparsed[] = "Unable to parse /proc/self/mountinfo";

// The largest table taken is 64 MiB; a file larger than that (its size
// known, or not, as /proc gives none) is not read on. A FIFO, which would
// block the call until a writer came, and a directory are no table.
const UnreadCase kUnreadCases[] = {
    {"Missing", Stand::Missing, "", ENOENT, kUnparsed},
    {"Empty", Stand::File, "", EIO, kUnparsed},
    {"Garbage", Stand::File, "this is no mount table\n", EIO, kUnparsed},
    {"GarbageAmongMounts", Stand::File, kTable + "garbage\n", EIO, kUnparsed},
    {"CutShort", Stand::File, kTable.substr(0, kTable.size() - 9), EIO, kUnparsed},
    {"Fifo", Stand::Fifo, "", EIO, std::string(kUnparsed) + ": it is no regular file"},
    {"Directory", Stand::Directory, "", EIO, std::string(kUnparsed) + ": it is no regular file"},
    {"File128MiB", Stand::SparseFile, "128", EFBIG,
     std::string(kUnparsed) + ": it is longer than 67108864 bytes"},
    {"ReadsInterrupted", Stand::FileReadInterrupted, kTable, EINTR, kUnparsed},
};

INSTANTIATE_TEST_SUITE_P(Tables, UnreadMountTableTest, testing::ValuesIn(kUnreadCases),
                         quelt_test::CaseName());

// Paths that need no mapping are answered without the table, singly and
// in a batch of nothing else.
TEST(ReadMountTableTest, PathsThatNeedNoMappingNeedNoTable)
{
    QUELT_REQUIRE_MOUNTS();
    MountSandbox sandbox;
    MountSandbox::makeDirs(sandbox.path("proc"));
    const std::string out = quelt_test::runInChroot(sandbox.top(), [] {
        quelt_test::refillCallBudget();
        const auto batch =
            quelt_test::normalizeBatch({std::string("relative/x"), std::string("/")});
        return quelt_test::normalizePath("relative/x").value_or("NULL") + " " +
               (batch ? (*batch)[0] + " " + (*batch)[1] : std::string("batch NULL"));
    });
    EXPECT_EQ(out, "relative/x relative/x /");
}

// The same table whole is read and maps.
TEST(ReadMountTableTest, AWholeTableMaps)
{
    QUELT_REQUIRE_MOUNTS();
    MountSandbox sandbox;
    MountSandbox::writeFile(sandbox.path("proc/self/mountinfo"), kTable);
    const std::string out = quelt_test::runInChroot(sandbox.top(), [] {
        quelt_test::refillCallBudget();
        return quelt_test::normalizePath(kBind).value_or("NULL");
    });
    EXPECT_EQ(out, "/var/log/x");
}

} // namespace
