// The reader and the mapping assembly against their plain versions
// (plain_reference.h) on random tables: the same results exactly, including
// every choice between candidates, which no table order may decide.
#include <gtest/gtest.h>

#include "image_boots.h"
#include "mount_sandbox.h"
#include "base/libmount_objects.h"
#include "mounts/mapping_merge.h"
#include "mounts/mapping_order.h"
#include "mounts/mount_mappings.h"
#include "mounts/mounts_from_table.h"
#include "mounts/replace_target.h"
#include "normalize/mapping_pipeline.h"
#include "plain_reference.h"
#include "random_pick.h"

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

TEST(PlainReferenceTest, OrderOfTheMergedTableIsThePlainOne)
{
    for (unsigned seed = 0; seed < 400; ++seed) {
        Random random(seed);
        const PathMap merged = randomTable(random, 28);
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

// Mount tables written as mountinfo files and parsed by libmount: a few
// file systems, roots that hold one another, mount points that lie below
// one another and at the places where other mounts show content, points of
// one length, and parents that stack, cover and hide mounts, so that
// places, hidden mounts, kept own points and ties all come into play.
class PlainMountsFromTableTest : public testing::Test {
protected:
    // Mounted on an unlisted parent, on one of the entries before it, or
    // now and then on itself or a later one, which closes loops.
    static std::string randomLine(Random &random, int id)
    {
        int parent = id > 20 && random.below(2) == 0
                         ? 20 + static_cast<int>(random.below(static_cast<size_t>(id - 20)))
                         : 1;
        if (random.below(12) == 0)
            parent = id + static_cast<int>(random.below(4));
        static const char *const kDevices[] = {"8:1", "8:1", "8:2", "252:3", "0:40"};
        static const char *const kRoots[] = {"/",  "/",   "/x",  "/x/y",   "/x/y/z",      "/x/",
                                             "/xy", "//x", "/d", "/d/var", "/x//deleted", "x"};
        static const char *const kPoints[] = {
            "/",    "/a",   "/a/b", "/a/b/c", "/a/",  "/ab",  "/b",       "/b/x", "/b/x/y",
            "/b/xy", "/s", "/s/d", "/s/d/var", "/s/x", "/v", "/a//b", "/m//deleted", "rel"};
        return std::to_string(id) + " " + std::to_string(parent) + " " + random.pick(kDevices) +
               " " + random.pick(kRoots) + " " + random.pick(kPoints) +
               " rw,relatime shared:1 - ext4 /dev/sda rw\n";
    }

    // Layers over some mount points and places, from two sections.
    static quelt_test::PlainTable randomLayers(Random &random)
    {
        static const char *const kDirs[] = {"/", "/a", "/b", "/b/x", "/s/d", "/s/x/y", "/l"};
        quelt_test::PlainTable layers;
        for (size_t i = random.below(3); i > 0; --i) {
            quelt_test::PlainTarget layer;
            layer.to = std::string("/o") + random.pick(kDirs);
            layer.overlay = true;
            layer.section = random.below(2) == 0 ? "o/a-N" : "o/b-N";
            layers[random.pick(kDirs)] = layer;
        }
        return layers;
    }

    quelt::MountTableHolder randomTable(unsigned seed, std::string &content)
    {
        Random random(seed);
        content.clear();
        for (int id = 20, entries = 1 + static_cast<int>(random.below(16)); entries > 0; --entries)
            content += randomLine(random, id++);
        const std::string file = dir.path("mountinfo");
        TempDir::writeFile(file, content);
        quelt::MountTableHolder table(mnt_new_table());
        if (!table || mnt_table_parse_file(table.get(), file.c_str()) != 0)
            ADD_FAILURE() << "libmount did not parse\n" << content;
        return table;
    }

    TempDir dir;
};

TEST_F(PlainMountsFromTableTest, ReaderGivesThePlainResult)
{
    for (unsigned seed = 0; seed < 400; ++seed) {
        std::string content;
        const quelt::MountTableHolder table = randomTable(seed, content);
        EXPECT_EQ(quelt::mountsFromTable(table.get()),
                  quelt_test::plainMountsFromTable(table.get()))
            << "seed " << seed << "\n" << content;
    }
}

// As the live table is assembled: the mappings of the table merged with
// no overlay half, and with a few layers over it.
TEST_F(PlainMountsFromTableTest, MergedTableIsThePlainOne)
{
    for (unsigned seed = 0; seed < 400; ++seed) {
        std::string content;
        const quelt::MountTableHolder table = randomTable(seed, content);
        Random random(seed + 1000);
        for (const quelt_test::PlainTable &layers :
             {quelt_test::PlainTable(), randomLayers(random)}) {
            quelt::CallArena arena;
            const quelt::TargetMap layerMap = quelt_test::layerTable(layers, arena);
            const quelt::MountMappings mappings = quelt::mountMappingsOf(table.get(), arena);
            EXPECT_EQ(quelt_test::describe(quelt_test::plainCopy(
                          quelt::mergedTable(mappings, layerMap, arena))),
                      quelt_test::describe(quelt_test::plainMergedTable(table.get(), layers)))
                << "seed " << seed << "\n" << content;
        }
    }
}

// A single path is looked up in a table of the mounts on its way alone:
// the entries that begin it must be the whole table's, no more, no fewer.
TEST_F(PlainMountsFromTableTest, OnePathTableHoldsTheEntriesThatBeginThePath)
{
    for (unsigned seed = 0; seed < 400; ++seed) {
        std::string content;
        const quelt::MountTableHolder table = randomTable(seed, content);
        Random random(seed + 1000);
        const quelt_test::PlainTable layers = randomLayers(random);
        const quelt_test::PlainTable whole = quelt_test::plainMergedTable(table.get(), layers);
        std::vector<std::string> paths = quelt_test::pathsAround(whole);
        for (int i = 0; i < 20; ++i) {
            std::string path = randomPath(random);
            // and now and then with a doubled separator inside it
            if (random.below(3) == 0 && path.find('/', 1) != std::string::npos)
                path.insert(path.find('/', 1), "/");
            paths.push_back(path);
        }
        for (const std::string &path : paths) {
            quelt::CallArena arena;
            const quelt::MountRecords records = quelt::recordsOf(table.get(), arena);
            const quelt::TargetMap onePath =
                quelt::mergedTable(quelt::mountMappingsFor(records, path, arena),
                                   quelt_test::layerTable(layers, arena), arena);
            EXPECT_EQ(quelt_test::describe(
                          quelt_test::entriesBeginning(quelt_test::plainCopy(onePath), path)),
                      quelt_test::describe(quelt_test::entriesBeginning(whole, path)))
                << "seed " << seed << ", path \"" << path << "\"\n" << content;
        }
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
