// The reader and the mapping assembly against their plain versions
// (plain_reference.h) on random tables: the same results exactly, including
// every choice between candidates, which no table order may decide.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <sstream>

#include "image_boots.h"
#include "mount_sandbox.h"
#include "base/libmount_objects.h"
#include "mounts/mapping_merge.h"
#include "mounts/mapping_order.h"
#include "mounts/mount_mappings.h"
#include "mounts/mounts_from_table.h"
#include "mounts/replace_target.h"
#include "mounts/mount_view.h"
#include "normalize/mapping_index.h"
#include "normalize/mapping_pipeline.h"
#include "normalize/prefix_rewrite.h"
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
            "/",     "/a", "/a/b", "/a/b/c",   "/a/", "/ab", "/b",    "/b/x",        "/b/x/y",
            "/b/xy", "/s", "/s/d", "/s/d/var", "/s/x", "/v", "/a//b", "/m//deleted", "rel",
            "/sysroot", "/sysroot/a", "/sysroot/s/d", "/o/a", "/o/b/x", "/o/l"};
        const std::string point = random.pick(kPoints);
        // The merged directories of the layers are overlays, now and then.
        const bool overlay = point.rfind("/o/", 0) == 0 && random.below(4) != 0;
        return std::to_string(id) + " " + std::to_string(parent) + " " +
               (overlay ? "0:60" : random.pick(kDevices)) + " " +
               (overlay ? "/" : random.pick(kRoots)) + " " + point + " rw,relatime shared:1 - " +
               (overlay ? "overlay overlay" : "ext4 /dev/sda") + " rw\n";
    }

    // Layers over some mount points and places, from two sections.
    static quelt_test::PlainTable randomLayers(Random &random)
    {
        static const char *const kDirs[] = {"/",    "/a",   "/b",         "/b/x", "/s/d",
                                            "/s/x/y", "/l", "/sysroot/a", "/s/d/var"};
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
        return tableOf(content);
    }

    quelt::MountTableHolder tableOf(const std::string &content)
    {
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

// The answer for a path: the mapping that applies, rewritten as the
// engine rewrites it; the path itself when none does.
std::string answerOf(const std::optional<MountMapping> &mapping, const std::string &path)
{
    return mapping ? quelt::appliedMapping(mapping->first, mapping->second, path) : path;
}

std::string answerOf(const std::optional<quelt::Mapping> &mapping, const std::string &path)
{
    return mapping ? quelt::appliedMapping(mapping->from, mapping->to, path) : path;
}

// Paths around the places where answers change: the mount points and the
// table's from-prefixes, each with what continues it, and random ones.
std::vector<std::string> pathsToAsk(const quelt::TargetMap &merged, Random &random)
{
    std::vector<std::string> paths = quelt_test::pathsAround(quelt_test::plainCopy(merged));
    for (int i = 0; i < 20; ++i)
        paths.push_back(randomPath(random));
    return paths;
}

// The whole table, looked up as a batch looks it up, and a single path's
// mapping, found from the places along it, both answer as the rule says,
// with no overlay half and with a few layers.
TEST_F(PlainMountsFromTableTest, EveryLookupAnswersAsTheRule)
{
    for (unsigned seed = 0; seed < 400; ++seed) {
        std::string content;
        const quelt::MountTableHolder table = randomTable(seed, content);
        Random random(seed + 1000);
        for (const quelt_test::PlainTable &layers :
             {quelt_test::PlainTable(), randomLayers(random)}) {
            quelt::CallArena arena;
            const quelt::MountView view(quelt::recordsOf(table.get(), arena), arena);
            const quelt::TargetMap placed =
                quelt::layerPlaces(view, quelt_test::layerTable(layers, arena), arena);
            const quelt::TargetMap merged = quelt::mergedTable(view, placed, arena);
            for (const std::string &path : pathsToAsk(merged, random)) {
                if (path.empty() || path.find("//") != std::string::npos)
                    continue;  // the engine reads repeated separators as one first
                const std::string plain =
                    answerOf(quelt_test::plainMappingFor(table.get(), layers, path), path);
                EXPECT_EQ(answerOf(quelt::longestMatch(merged, path), path), plain)
                    << "table, seed " << seed << ", path \"" << path << "\"\n" << content;
                EXPECT_EQ(answerOf(quelt::mappingFor(view, placed, path, arena), path), plain)
                    << "single path, seed " << seed << ", path \"" << path << "\"\n" << content;
            }
        }
    }
}

// A namespace and its copies list their mounts in other orders: where no
// two mounts share a mount point, the order decides no answer.
TEST_F(PlainMountsFromTableTest, TableOrderDecidesNoAnswer)
{
    for (unsigned seed = 0; seed < 300; ++seed) {
        std::string content;
        randomTable(seed, content);
        std::vector<std::string> lines;
        std::set<std::string> points;
        std::istringstream in(content);
        for (std::string line; std::getline(in, line);) {
            std::istringstream fields(line);
            std::string id, parent, device, root, point;
            fields >> id >> parent >> device >> root >> point;
            if (points.insert(point).second)
                lines.push_back(id + " 1 " + line.substr(id.size() + parent.size() + 2) + "\n");
        }
        Random random(seed + 2000);
        const quelt_test::PlainTable layers = randomLayers(random);
        std::vector<std::string> answers[2];
        std::vector<std::string> asked;
        for (int round = 0; round < 2; ++round) {
            std::string text;
            for (const std::string &line : lines)
                text += line;
            const quelt::MountTableHolder table = tableOf(text);
            quelt::CallArena arena;
            const quelt::MountView view(quelt::recordsOf(table.get(), arena), arena);
            const quelt::TargetMap placed =
                quelt::layerPlaces(view, quelt_test::layerTable(layers, arena), arena);
            const quelt::TargetMap merged = quelt::mergedTable(view, placed, arena);
            if (round == 0)
                asked = pathsToAsk(merged, random);
            for (const std::string &path : asked)
                answers[round].push_back(answerOf(quelt::longestMatch(merged, path), path));
            std::reverse(lines.begin(), lines.end());
            std::swap(lines.front(), lines[lines.size() / 2]);
        }
        EXPECT_EQ(answers[0], answers[1]) << "seed " << seed << "\n" << content;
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
        // A bind each, and the overlays' layers only while an overlay is
        // mounted at their merged directory, which none is here.
        if (sorted.size() < 30)
            return std::string("too few mappings: ") + std::to_string(sorted.size());
        return std::string(sorted == quelt::orderMappings(mergeMountMappings()) ? "same" : "different");
    });
    EXPECT_EQ(answer, "same");
}

INSTANTIATE_TEST_SUITE_P(Layouts, SortedMappingsTest, quelt_test::imageBoots(),
                         quelt_test::imageBootTestName);

} // namespace
