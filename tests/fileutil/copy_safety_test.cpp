// copy_file and copy_dir against careless callers: a copy onto its own
// source, a copy into itself, FIFOs, and permission bits that would widen.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "fileutil_support.h"
#include "mount_sandbox.h"
#include "quelt_core.h"

namespace {

using namespace fileutil_test;
using quelt_test::MountSandbox;

class CopySafety : public testing::Test {
protected:
    void SetUp() override { savedMask = umask(022); }
    void TearDown() override { umask(savedMask); }

    std::string at(const std::string &relative) const { return sandbox.path(relative); }

    MountSandbox sandbox;
    mode_t savedMask = 0;
};

TEST_F(CopySafety, CopyOntoTheSourceItselfIsRefusedAndChangesNothing)
{
    const std::string data = "precious data";
    MountSandbox::writeFile(at("f"), data);
    ASSERT_EQ(link(at("f").c_str(), at("hard").c_str()), 0);
    makeSymlink(sandbox.top(), at("via"));
    WorkingDirectory cwd(sandbox.top());
    struct Case {
        std::string source, destination;
    };
    const Case cases[] = {
        {"f", "f"},                // the same path
        {"f", "./f"},              // written another way
        {"f", at("f")},            // relative and absolute
        {at("f"), "hard"},         // a hard link
        {at("f"), at("via/f")},    // through a symbolically linked directory
    };
    for (const Case &c : cases) {
        EXPECT_EQ(copy_file(c.source.c_str(), c.destination.c_str()), -1)
            << c.source << " -> " << c.destination;
        EXPECT_EQ(readFile(at("f")), data) << c.source << " -> " << c.destination;
    }
}

// "f0640" for 0640.
std::string modeName(unsigned mode)
{
    char name[16];
    std::snprintf(name, sizeof name, "f%04o", mode);
    return name;
}

TEST_F(CopySafety, NewFilesAreNeverWiderThanTheirSource)
{
    struct Case {
        unsigned source, expected;
    };
    const Case cases[] = {
        {0600, 0600}, {0640, 0640}, {0644, 0644}, {0700, 0600}, {0755, 0644}, {0666, 0644},
    };
    makeDir(at("tree"));
    for (const Case &c : cases) {
        const std::string name = modeName(c.source);
        MountSandbox::writeFile(at("tree/" + name), "x");
        ASSERT_EQ(chmod(at("tree/" + name).c_str(), c.source), 0);
        ASSERT_EQ(copy_file(at("tree/" + name).c_str(), at(name).c_str()), 0);
        EXPECT_EQ(permissionBits(at(name)), c.expected) << std::oct << c.source;
    }
    makeDir(at("dst"));
    ASSERT_EQ(copy_dir(at("tree").c_str(), at("dst").c_str()), 0);
    for (const Case &c : cases) {
        const std::string name = modeName(c.source);
        EXPECT_EQ(permissionBits(at("dst/tree/" + name)), c.expected) << std::oct << c.source;
    }
    // A destination that exists keeps its own bits as far as the source
    // has them: what the source keeps from others never lands where they
    // may read it.
    struct Kept {
        unsigned existing, source, expected;
    };
    const Kept kept[] = {{0604, 0600, 0600}, {0640, 0644, 0640}, {0666, 0600, 0600},
                         {0664, 0666, 0664}};
    for (const Kept &k : kept) {
        MountSandbox::writeFile(at("kept"), "old");
        ASSERT_EQ(chmod(at("kept").c_str(), k.existing), 0);
        ASSERT_EQ(copy_file(at("tree/" + modeName(k.source)).c_str(), at("kept").c_str()), 0);
        EXPECT_EQ(permissionBits(at("kept")), k.expected) << std::oct << k.existing;
        EXPECT_EQ(readFile(at("kept")), "x");
    }
}

// In a child with an alarm, so that a copy that blocks fails the test
// instead of hanging the suite.
TEST_F(CopySafety, FifosAreRefusedAtOnce)
{
    makeFifo(at("pipe"));
    MountSandbox::writeFile(at("file"), "bytes that would vanish into the pipe");
    const std::string out = quelt_test::runInChroot("/", [&] {
        alarm(5);
        const int fromFifo = copy_file(at("pipe").c_str(), at("out").c_str());
        const int ontoFifo = copy_file(at("file").c_str(), at("pipe").c_str());
        return std::to_string(fromFifo) + " " + std::to_string(ontoFifo);
    });
    EXPECT_EQ(out, "-1 -1");
    EXPECT_FALSE(exists(at("out")));
    // Nothing went into the pipe.
    const int reader = open(at("pipe").c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(reader, 0);
    char byte;
    EXPECT_LE(read(reader, &byte, 1), 0);
    close(reader);
}

TEST_F(CopySafety, CopyIntoItselfIsRefusedBeforeAnythingIsMade)
{
    MountSandbox::makeDirs(at("a/src/sub/deeper"));
    MountSandbox::writeFile(at("a/src/f"), "x");
    makeSymlink(at("a/src/sub"), at("sublink"));
    const std::string destinations[] = {"a/src", "a/src/", "a/src/sub", "a/src/sub/deeper",
                                        "sublink"};
    for (const std::string &destination : destinations) {
        EXPECT_EQ(copy_dir(at("a/src").c_str(), at(destination).c_str()), -1) << destination;
    }
    EXPECT_FALSE(exists(at("a/src/src")));
    EXPECT_FALSE(exists(at("a/src/sub/src")));
    EXPECT_FALSE(exists(at("a/src/sub/deeper/src")));
    // Beside the source, the copy is made as ever.
    EXPECT_EQ(copy_dir(at("a/src").c_str(), at("a/src/../..").c_str()), -1); // "..": refused
    makeDir(at("b"));
    EXPECT_EQ(copy_dir(at("a/src").c_str(), at("b").c_str()), 0);
    EXPECT_EQ(path_is_dir(at("b/src/sub/deeper").c_str()), 1);
}

// The new directory reached through a bind mount of a subdirectory of the
// source: no walk up from the destination finds the source, but the walk
// of the source meets the copy, and leaves it alone.
TEST_F(CopySafety, CopyMadeInsideItsSourceThroughAMountIsNotCopiedAgain)
{
    QUELT_REQUIRE_MOUNTS();
    MountSandbox::makeDirs(at("src/sub"));
    MountSandbox::writeFile(at("src/f"), "x");
    sandbox.bind(at("src/sub"), at("elsewhere"));
    EXPECT_EQ(copy_dir(at("src").c_str(), at("elsewhere").c_str()), 0);
    EXPECT_EQ(readFile(at("src/sub/src/f")), "x");
    EXPECT_EQ(path_is_dir(at("src/sub/src/sub").c_str()), 1);
    EXPECT_FALSE(exists(at("src/sub/src/sub/src")));
}

} // namespace
