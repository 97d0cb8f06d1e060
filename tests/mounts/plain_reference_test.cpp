// The reader and the mapping assembly against their plain versions
// (plain_reference.h) on random tables: the same results exactly, including
// every choice between candidates, which no table order may decide.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "image_boots.h"
#include "mount_sandbox.h"
#include "base/libmount_objects.h"
#include "mounts/mapping_merge.h"
#include "mounts/mapping_order.h"
#include "mounts/mounts_from_table.h"
#include "mounts/replace_target.h"
#include "normalize/mapping_pipeline.h"
#include "plain_reference.h"
#include "random_pick.h"
#include "working_directory.h"

namespace {

using quelt_test::MountSandbox;
using quelt_test::TempDir;

using Random = quelt_test::RandomPick;

// Paths that hold, touch and continue one another: /a, /a/b, /ab, /a/,
// the root, the empty text.
std::string randomPath(Random &random)
{
    static const char *const kNames[] = {"a", "b", "ab", "var", "variant", "s"};
    if (random.below(12) == 0)
        return random.below(2) == 0 ? "/" : "";
    std::string path;
    const size_t depth = 1 + random.below(3);
    for (size_t i = 0; i < depth; ++i)
        path += std::string("/") + random.pick(kNames);
    if (random.below(10) == 0)
        path += "/";
    return path;
}

PathMap randomTable(Random &random, size_t largest)
{
    PathMap table;
    const size_t entries = random.below(largest + 1);
    for (size_t i = 0; i < entries; ++i)
        table[randomPath(random)] = randomPath(random);
    return table;
}

TEST(PlainReferenceTest, ReplaceTargetGivesThePlainResult)
{
    for (unsigned seed = 0; seed < 400; ++seed) {
        Random random(seed);
        const PathMap mounts = randomTable(random, 24);
        EXPECT_EQ(replaceTarget(mounts), quelt_test::plainReplaceTarget(mounts)) << "seed " << seed;
    }
}

TEST(PlainReferenceTest, MergedTableAndItsOrderAreThePlainOnes)
{
    for (unsigned seed = 0; seed < 400; ++seed) {
        Random random(seed);
        const PathMap mounts = randomTable(random, 20);
        const PathMap overlays = randomTable(random, 8);
        const PathMap merged = quelt::mergeMappingHalves(mounts, overlays);
        EXPECT_EQ(merged, quelt_test::plainMergeMappingHalves(mounts, overlays)) << "seed " << seed;
        EXPECT_EQ(quelt::orderMappings(merged), quelt_test::plainOrderMappings(merged)) << "seed " << seed;
    }
}

// Why the arena's tables decide like PathMaps: built alike, they iterate
// alike, and a copy in order iterates as its original.
TEST(PlainReferenceTest, ArenaTablesKeepTheOrderOfPathMaps)
{
    for (unsigned seed = 0; seed < 200; ++seed) {
        Random random(seed);
        quelt::CallArena arena;
        const size_t buckets = random.below(3) == 0 ? 0 : random.below(40);
        PathMap paths(buckets);
        quelt::ViewMap views(buckets, arena.resource());
        for (size_t i = random.below(60); i > 0; --i) {
            const std::string_view key = arena.copy(randomPath(random));
            const std::string_view value = arena.copy(randomPath(random));
            paths.insert_or_assign(std::string(key), std::string(value));
            views.insert_or_assign(key, value);
        }
        const auto entries = [](const auto &table) {
            std::vector<std::pair<std::string, std::string>> list;
            for (const auto &[key, value] : table)
                list.emplace_back(key, value);
            return list;
        };
        EXPECT_EQ(entries(paths), entries(views)) << "seed " << seed;
        EXPECT_EQ(entries(quelt::copiedOut(views)), entries(views)) << "seed " << seed;
        EXPECT_EQ(entries(quelt::viewsOf(paths, arena.resource())), entries(paths))
            << "seed " << seed;
    }
}

// Mount tables written as mountinfo files and parsed by libmount, over a
// sandbox with device nodes, directories and links (one to a device node),
// so that devices, canonical forms and chains of mounts all come into play.
class PlainMountsFromTableTest : public testing::Test {
protected:
    void SetUp() override
    {
        for (const char *dir : {"dev", "a/b", "b", "inner", "m/x", "disk/deploy"})
            TempDir::makeDirs(sandbox.path(dir));
        ASSERT_EQ(symlink(sandbox.path("a").c_str(), sandbox.path("lnk").c_str()), 0);
        ASSERT_EQ(symlink(sandbox.path("dev/sda1").c_str(), sandbox.path("sdlink").c_str()), 0);
        unsigned minor = 0;
        for (const char *device : {"sda", "sda1", "sda10", "vdb1"}) {
            const std::string node = sandbox.path("dev/") + device;
            if (mknod(node.c_str(), S_IFBLK | 0600, makedev(7, 200 + minor++)) != 0)
                GTEST_SKIP() << "cannot make block device nodes: " << std::strerror(errno);
        }
    }

    // Mounted on an unlisted parent, or on one of the entries before it.
    std::string randomLine(Random &random, int id) const
    {
        const int parent = id > 20 && random.below(2) == 0
                               ? 20 + static_cast<int>(random.below(static_cast<size_t>(id - 20)))
                               : 1;
        static const char *const kTargets[] = {
            "/", "{top}/a", "{top}/a/b", "{top}/b", "{top}/inner", "{top}/m", "{top}/m/x",
            "{top}/disk", "{top}/a/", "{top}/missing/t", "{top}/lnk", "{top}/disk/deploy",
            "{top}/m//deleted"};
        static const char *const kSources[] = {
            "{top}/dev/sda", "{top}/dev/sda1", "{top}/dev/sda10", "{top}/dev/vdb1",
            "{top}/dev/sda1/", "{top}/sdlink", "{top}/sdlink/", "{top}/dev//sda10/",
            "{top}/a", "{top}/b", "{top}/inner", "{top}/lnk", "{top}/m",
            "{top}/missing", "tmpfs", "none", "a", "dev/sda1"};
        static const char *const kRoots[] = {"/",       "/",  "/x",  "/x/y",
                                             "/deploy", "/a", "//x", "/x//deleted"};
        return std::to_string(id) + " " + std::to_string(parent) + " 7:" + std::to_string(id) +
               " " +
               expand(random.pick(kRoots)) + " " + expand(random.pick(kTargets)) +
               " rw,relatime shared:1 - ext4 " + expand(random.pick(kSources)) + " rw\n";
    }

    std::string expand(std::string text) const
    {
        const std::string word = "{top}";
        for (size_t at = text.find(word); at != std::string::npos; at = text.find(word, at))
            text.replace(at, word.size(), sandbox.top());
        return text;
    }

    TempDir sandbox;
};

// From the sandbox's top, where the relative sources a and dev/sda1 name
// directories and devices: they must not count.
TEST_F(PlainMountsFromTableTest, ReaderGivesThePlainResult)
{
    const std::string file = sandbox.path("mountinfo");
    const quelt_test::WorkingDirectory atTop(sandbox.top());
    for (unsigned seed = 0; seed < 300; ++seed) {
        Random random(seed);
        std::string content;
        for (int id = 20, entries = 1 + static_cast<int>(random.below(16)); entries > 0; --entries)
            content += randomLine(random, id++);
        TempDir::writeFile(file, content);
        quelt::MountTableHolder table(mnt_new_table());
        ASSERT_TRUE(table && mnt_table_parse_file(table.get(), file.c_str()) == 0) << content;
        EXPECT_EQ(quelt::mountsFromTable(table.get()), quelt_test::plainMountsFromTable(table.get()))
            << "seed " << seed << "\n" << content;
    }
}

// A normalization builds its list in the arena, straight from the tables
// it reads; it must be the list of the merged table that mergeMountMappings
// hands out, ordered, entry for entry and in the same order. Run in a
// chroot of an image-based system with a configuration of many sections
// and many bind mounts, so that many from-prefixes share their length.
// Booted, each bind shows again below the deployment in /sysroot.
class SortedMappingsTest : public testing::TestWithParam<quelt_test::ImageBoot> {};

TEST_P(SortedMappingsTest, SortedMappingsIsTheHandedOutMergedTableInOrder)
{
    QUELT_REQUIRE_MOUNTS();
    MountSandbox sandbox;
    const quelt_test::ChrootImageLayout layout(sandbox, GetParam());
    std::string config = "[General]\nMode = normal\n[Overlay]\nStageSystem = /sysroot\n";
    for (int i = 10; i < 40; ++i) {
        const std::string n = std::to_string(i);
        config += "[opt.t" + n + "-N]\nLowerDir = <stage>/l/t" + n + "a : <stage>/l/t" + n +
                  "b\nUpperDir = <stage>/l/t" + n + "u\nMergeDir = /opt/t" + n + "\n";
        MountSandbox::makeDirs(layout.outside("/sysroot/b/d" + n));
        sandbox.bind(layout.outside("/sysroot/b/d" + n), layout.outside("/mnt/d" + n));
    }
    MountSandbox::writeFile(layout.outside("/ostree/pkgs/system-ovl.conf"), config);
    const std::string answer = quelt_test::runInChroot(layout.root, [] {
        const std::vector<MountMapping> sorted = sortedMappings();
        if (sorted.size() < 120)
            return std::string("too few mappings: ") + std::to_string(sorted.size());
        return std::string(sorted == quelt::orderMappings(mergeMountMappings()) ? "same" : "different");
    });
    EXPECT_EQ(answer, "same");
}

INSTANTIATE_TEST_SUITE_P(Layouts, SortedMappingsTest, quelt_test::imageBoots(),
                         quelt_test::imageBootTestName);

} // namespace
