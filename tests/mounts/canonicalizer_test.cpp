// The canonicalizer against realpath() and stat() themselves, on a tree of
// every shape that path resolution has to get right: thousands of paths in
// several orders through one canonicalizer each, as root and as nobody,
// with few descriptors left and from a working directory past PATH_MAX.
#include <gtest/gtest.h>
#include <libmount/libmount.h>
#include <fcntl.h>
#include <grp.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <numeric>
#include <random>
#include <stdexcept>

#include "fuzzed_tree.h"
#include "mount_sandbox.h"
#include "base/c_resources.h"
#include "base/libmount_objects.h"
#include "base/path_text.h"
#include "mounts/full_source.h"
#include "mounts/canonicalizer.h"

namespace {

using quelt::Canonicalizer;

constexpr uid_t kNobody = 65534;
constexpr gid_t kNogroup = 65534;

std::string errorText(int error)
{
    return "error " + std::to_string(error) + " (" + std::strerror(error) + ")";
}

std::size_t openDescriptors()
{
    std::size_t open = 0;
    for (int fd = 0; fd < 4096; ++fd)
        open += fcntl(fd, F_GETFD) != -1;
    return open;
}

// One canonicalizer answers every path in the order given; each answer is
// compared with realpath() and stat() of the path, and stat() of what
// realpath() made of it. The differences, the first 20 of them shown.
class Comparison {
public:
    Comparison(const std::vector<std::string> &paths, std::size_t maxOpen)
        : paths_(paths), maxOpen_(maxOpen)
    {
    }

    std::string run(const std::vector<std::size_t> &order)
    {
        const std::size_t descriptorsBefore = openDescriptors();
        {
            quelt::CallArena arena;
            Canonicalizer canonicalizer(arena, maxOpen_);
            for (const std::size_t i : order)
                compare(canonicalizer, paths_[i]);
            fallbacks_ += canonicalizer.fallbacks();
        }
        if (openDescriptors() != descriptorsBefore)
            report_ += "descriptors left open\n";
        if (count_ > 0)
            report_ += std::to_string(count_) + " answers differ\n";
        return report_;
    }

    std::size_t fallbacks() const { return fallbacks_; }

private:
    void differ(const char *what, const std::string &path, const std::string &expected,
                const std::string &got)
    {
        if (++count_ <= 20)
            report_ += std::string(what) + " \"" + path + "\": expected " + expected +
                       ", got " + got + "\n";
    }

    void compare(Canonicalizer &canonicalizer, const std::string &path)
    {
        errno = 0;
        // realpath(path, NULL) by its other name, which the sanitizers leave
        // as the C library has it (their realpath() hands it a buffer).
        const quelt::MallocPtr<char> real(canonicalize_file_name(path.c_str()));
        const std::string expected = real ? std::string(real.get()) : errorText(errno);
        const Canonicalizer::Resolved got = canonicalizer.resolve(path.c_str());
        const std::string answer = got.error == 0 ? std::string(got.path) : errorText(got.error);
        if (answer != expected)
            differ("realpath", path, expected, answer);
        compareStatus(canonicalizer, path);
        if (real)
            compareStatus(canonicalizer, real.get());
    }

    static std::string statAnswer(const std::string &path)
    {
        struct stat status {};
        if (stat(path.c_str(), &status) != 0)
            return errorText(errno);
        return "type " + std::to_string(status.st_mode & S_IFMT);
    }

    // The kernel keeps its count of links when it retries a lock-free walk
    // (other mounts and renames on the machine make it retry), so stat()
    // of a path through many links may say ELOOP once and not the next
    // time, often so on a busy machine. Where a link makes the canonicalizer
    // ask stat() itself, the two are asked up to ten times before the
    // answers count as different.
    void compareStatus(Canonicalizer &canonicalizer, const std::string &path)
    {
        std::string expected;
        std::string answer;
        for (int attempt = 0; attempt < 10; ++attempt) {
            expected = statAnswer(path);
            const Canonicalizer::Status got = canonicalizer.status(path.c_str());
            answer = got.error == 0 ? "type " + std::to_string(got.type) : errorText(got.error);
            if (answer == expected)
                return;
        }
        differ("stat", path, expected, answer);
    }

    const std::vector<std::string> &paths_;
    std::size_t maxOpen_;
    std::size_t count_ = 0;
    std::size_t fallbacks_ = 0;
    std::string report_;
};

// The orders in which the paths are asked: as made, backwards and
// shuffled, so that the tree is built up in different ways.
std::vector<std::vector<std::size_t>> ordersOf(std::size_t count)
{
    std::vector<std::size_t> made(count);
    std::iota(made.begin(), made.end(), 0);
    std::vector<std::size_t> backwards(made.rbegin(), made.rend());
    std::vector<std::size_t> shuffled = made;
    std::shuffle(shuffled.begin(), shuffled.end(), std::mt19937(17));
    return {made, backwards, shuffled};
}

std::string firstLines(const std::string &text, std::size_t count)
{
    std::string::size_type end = 0;
    for (std::size_t line = 0; line < count && end != std::string::npos; ++line)
        end = text.find('\n', end == 0 ? 0 : end + 1);
    return end == std::string::npos ? text : text.substr(0, end + 1) + "...\n";
}

struct Context {
    const char *name;
    std::size_t randomPaths;
    bool nobody;
    bool fewDescriptors;  // room for two more descriptors only
    bool deepWorkingDirectory;
};

void enter(const Context &context, const quelt_test::FuzzedTree &tree)
{
    if (chdir(tree.top().c_str()) != 0)
        throw std::runtime_error("chdir");
    if (context.deepWorkingDirectory) {
        // Step by step: the whole path is too long for one chdir().
        std::string::size_type at = 0;
        const std::string &deep = tree.deepDir();
        while (at < deep.size()) {
            const std::string::size_type slash = deep.find('/', at);
            const std::string name =
                deep.substr(at, slash == std::string::npos ? slash : slash - at);
            if (chdir(name.c_str()) != 0)
                throw std::runtime_error("chdir deep");
            at = slash == std::string::npos ? deep.size() : slash + 1;
        }
    }
    if (context.nobody) {
        if (setgroups(0, nullptr) != 0 || setresgid(kNogroup, kNogroup, kNogroup) != 0 ||
            setresuid(kNobody, kNobody, kNobody) != 0)
            throw std::runtime_error("drop to nobody");
        prctl(PR_SET_DUMPABLE, 1);  // keeps /proc/self readable
    }
    if (context.fewDescriptors) {
        // Takes every free descriptor below a low limit but two.
        int highest = 0;
        for (int fd = 0; fd < 4096; ++fd)
            if (fcntl(fd, F_GETFD) != -1)
                highest = fd;
        const rlimit limit{static_cast<rlim_t>(highest + 8), static_cast<rlim_t>(highest + 8)};
        if (setrlimit(RLIMIT_NOFILE, &limit) != 0)
            throw std::runtime_error("setrlimit");
        std::vector<int> taken;
        for (int fd; (fd = dup(0)) >= 0;)
            taken.push_back(fd);
        if (taken.size() < 2)
            throw std::runtime_error("no descriptors left");
        close(taken.back());
        close(taken[taken.size() - 2]);
    }
}

class CanonicalizerTest : public testing::TestWithParam<Context> {
protected:
    static void SetUpTestSuite()
    {
        if (!quelt_test::canMount())
            return;
        sandbox_ = new quelt_test::MountSandbox("quelt-canonical");
        // The tree is on a tmpfs of its own, which goes with its unmount.
        const std::string top = sandbox_->path("tree");
        sandbox_->mount("tmpfs", top, "tmpfs", 0, "mode=0755");
        chmod(sandbox_->top().c_str(), 0755);
        tree_ = new quelt_test::FuzzedTree(top);
    }

    static void TearDownTestSuite()
    {
        delete tree_;
        delete sandbox_;
        tree_ = nullptr;
        sandbox_ = nullptr;
    }

    static quelt_test::MountSandbox *sandbox_;
    static quelt_test::FuzzedTree *tree_;
};

quelt_test::MountSandbox *CanonicalizerTest::sandbox_ = nullptr;
quelt_test::FuzzedTree *CanonicalizerTest::tree_ = nullptr;

TEST_P(CanonicalizerTest, AnswersAsRealpathAndStatDo)
{
    QUELT_REQUIRE_MOUNTS();
    const Context context = GetParam();
    const std::vector<std::string> paths = tree_->questions(29, context.randomPaths);
    const std::string report = quelt_test::runInChroot("/", [&] {
        enter(context, *tree_);
        std::string out;
        std::size_t fallbacks = 0;
        for (const auto &order : ordersOf(paths.size())) {
            // The most descriptors held at once: the default, and so few
            // that they are closed and opened again all the time.
            for (const std::size_t maxOpen : {64, 2}) {
                Comparison comparison(paths, maxOpen);
                out += comparison.run(order);
                fallbacks += comparison.fallbacks();
            }
        }
        if (context.fewDescriptors && fallbacks == 0)
            out += "no path fell back to realpath() for want of descriptors\n";
        return firstLines(out, 30);
    });
    EXPECT_EQ(report, "") << context.name;
}

INSTANTIATE_TEST_SUITE_P(Callers, CanonicalizerTest,
                         // realpath() itself is slow from a working directory
                         // past PATH_MAX: fewer paths there.
                         testing::Values(Context{"root", 2500, false, false, false},
                                         Context{"nobody", 2500, true, false, false},
                                         Context{"few descriptors", 2500, false, true, false},
                                         Context{"deep working directory", 400, false, false,
                                                 true}),
                         [](const testing::TestParamInfo<Context> &info) {
                             std::string name = info.param.name;
                             std::replace(name.begin(), name.end(), ' ', '_');
                             return name;
                         });

// Every mount point of a mount table and every source joined with its
// root, as the mount table reader asks them, in the layout of an
// image-based system (every mount private, as the benchmark has it, or
// booted) with the benchmark's binds beside it, seen from inside its
// chroot: one canonicalizer answers them all as realpath() and stat() do.
struct MountLayout {
    quelt_test::ImageBoot boot;
    int binds;
};

class CanonicalizerMountTable : public testing::TestWithParam<MountLayout> {};

TEST_P(CanonicalizerMountTable, AnswersEveryMountPointAndSource)
{
    QUELT_REQUIRE_MOUNTS();
    quelt_test::MountSandbox sandbox("quelt-canonical");
    const quelt_test::ChrootImageLayout layout(sandbox, GetParam().boot);
    sandbox.mount(sandbox.addDisk(64), layout.outside("/srv/bench"), "ext4");
    sandbox.mount("tmpfs", layout.outside("/mnt/bench"), "tmpfs");
    for (int i = 0; i < GetParam().binds; ++i) {
        const std::string name = "/d" + std::to_string(i);
        quelt_test::MountSandbox::makeDirs(layout.outside("/srv/bench" + name));
        sandbox.bind(layout.outside("/srv/bench" + name), layout.outside("/mnt/bench" + name));
    }
    const std::string report = quelt_test::runInChroot(layout.root, [] {
        quelt::MountTableHolder table(mnt_new_table());
        if (!table || mnt_table_parse_file(table.get(), "/proc/self/mountinfo") != 0)
            return std::string("no mount table\n");
        std::vector<std::string> paths;
        quelt::MountIterHolder iter(mnt_new_iter(MNT_ITER_FORWARD));
        libmnt_fs *fs = nullptr;
        while (mnt_table_next_fs(table.get(), iter.get(), &fs) == 0) {
            paths.emplace_back(quelt::trimmedView(mnt_fs_get_target(fs)));
            std::string joined;
            quelt::joinSource(quelt::trimmedView(mnt_fs_get_source(fs)),
                              quelt::trimmedView(mnt_fs_get_root(fs)), joined);
            paths.push_back(joined);
            paths.emplace_back(quelt::withoutTrailingSlashes(joined));
        }
        if (paths.size() < 3 * static_cast<std::size_t>(GetParam().binds))
            return std::string("too few mounts\n");
        std::vector<std::size_t> order(paths.size());
        std::iota(order.begin(), order.end(), 0);
        return firstLines(Comparison(paths, 64).run(order), 30);
    });
    EXPECT_EQ(report, "");
}

INSTANTIATE_TEST_SUITE_P(
    Layouts, CanonicalizerMountTable,
    testing::Values(MountLayout{quelt_test::ImageBoot::Private, 1000},
                    MountLayout{quelt_test::ImageBoot::Private, 5000},
                    MountLayout{quelt_test::ImageBoot::Booted, 1000},
                    MountLayout{quelt_test::ImageBoot::Booted, 5000}),
    [](const testing::TestParamInfo<MountLayout> &info) {
        return std::string(quelt_test::imageBootName(info.param.boot)) +
               std::to_string(info.param.binds);
    });

// A thousand paths below one directory cost at most one question each:
// the directory is asked once and each name is looked up below it, or
// read from its listing.
TEST(CanonicalizerCost, AsksASharedPrefixOnce)
{
    quelt_test::TempDir sandbox("quelt-canonical");
    const std::string dir = sandbox.path("shared/prefix");
    quelt_test::TempDir::makeDirs(dir);
    for (int i = 0; i < 1000; ++i)
        ASSERT_EQ(mkdir((dir + "/m" + std::to_string(i)).c_str(), 0755), 0);

    quelt::CallArena arena;
    Canonicalizer canonicalizer(arena);
    const std::size_t depth = std::count(dir.begin(), dir.end(), '/');
    for (int i = 0; i < 1000; ++i) {
        const std::string path = dir + "/m" + std::to_string(i);
        const Canonicalizer::Resolved got = canonicalizer.resolve(path.c_str());
        ASSERT_EQ(got.error, 0);
        EXPECT_EQ(got.path, path);
    }
    // At most one link read per name, and per component of the prefix a
    // link read and the opening of its directory.
    EXPECT_LE(canonicalizer.systemCalls(), 1000 + 2 * depth + 1);
}

} // namespace
