// The batch's index of the mapping list, and the list as views, against
// checkBindMountPoint over the list itself, on random lists and paths.
#include <gtest/gtest.h>

#include "mounts/call_arena.h"
#include "mounts/mapping_order.h"
#include "normalize/engine.h"
#include "normalize/mapping_index.h"
#include "random_pick.h"

namespace {

using Random = quelt_test::RandomPick;

// Paths with repeated and trailing slashes, names that begin other names,
// /tmproot and the /var aliases.
std::string randomPath(Random &random)
{
    static const char *const kStarts[] = {"", "", "", "/tmproot", "/sysroot", "/var"};
    static const char *const kNames[] = {"a", "b", "ab", "tmp", "mnt", "", "d"};
    std::string path = random.pick(kStarts);
    for (size_t depth = random.below(4); depth > 0; --depth)
        path += std::string("/") + random.pick(kNames);
    if (path.empty() || random.below(6) == 0)
        path += "/";
    if (random.below(20) == 0)
        path = path.substr(1);  // now and then relative
    return path;
}

// A merged table whose from-prefixes include "", "/" and prefixes written
// with a trailing '/'; to-prefixes include "/" and a /var alias.
PathMap randomMergedTable(Random &random)
{
    static const char *const kTos[] = {"/", "", "/x", "/x/", "/var/mnt/m", "/y/z", "/var/tmp/"};
    PathMap merged;
    for (size_t entries = random.below(16); entries > 0; --entries)
        merged[random.below(8) == 0 ? "" : randomPath(random)] = random.pick(kTos);
    return merged;
}

TEST(MappingIndexTest, AppliesExactlyWhatTheOrderedListAppliesFirst)
{
    for (unsigned seed = 0; seed < 400; ++seed) {
        Random random(seed);
        const std::vector<MountMapping> list = orderMappings(randomMergedTable(random));
        quelt::CallArena arena;
        quelt::ViewPairs views(arena.resource());
        for (const MountMapping &mapping : list)
            views.emplace_back(mapping.first, mapping.second);
        const quelt::MappingIndex index(views, arena);
        for (int probe = 0; probe < 40; ++probe) {
            const std::string path = randomPath(random);
            const std::string expected = checkBindMountPoint(list, path);
            EXPECT_EQ(quelt::checkBindMountPoint(index, path), expected)
                << "seed " << seed << ", path " << path;
            EXPECT_EQ(quelt::checkBindMountPoint(views, path), expected)
                << "seed " << seed << ", path " << path;
            EXPECT_EQ(quelt::rewriteThroughMappings(index, path),
                      quelt::rewriteThroughMappings(list, path))
                << "seed " << seed << ", path " << path;
        }
    }
}

} // namespace
