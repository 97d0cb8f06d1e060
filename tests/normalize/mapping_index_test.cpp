// The batch's index of the mapping list, and the walk of the list, against
// checkBindMountPoint over the list itself, on random lists and paths.
#include <gtest/gtest.h>

#include "mapping_views.h"
#include "mounts/mapping_order.h"
#include "normalize/engine.h"
#include "normalize/prefix_rewrite.h"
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

std::string mapped(const quelt::Mapping *mapping, const std::string &path)
{
    return mapping == nullptr ? path : quelt::appliedMapping(mapping->from, mapping->to, path);
}

TEST(MappingIndexTest, AppliesExactlyWhatTheOrderedListAppliesFirst)
{
    for (unsigned seed = 0; seed < 400; ++seed) {
        Random random(seed);
        const std::vector<MountMapping> list = quelt::orderMappings(randomMergedTable(random));
        quelt_test::MappingViews views(list);
        const quelt::MappingIndex index = views.indexed();
        const quelt::MappingIndex walked = views.walked();
        for (int probe = 0; probe < 40; ++probe) {
            const std::string path = randomPath(random);
            if (path.empty())
                continue;
            const std::string expected = checkBindMountPoint(list, path);
            EXPECT_EQ(mapped(index.firstMatch(path), path), expected)
                << "seed " << seed << ", path " << path;
            EXPECT_EQ(mapped(walked.firstMatch(path), path), expected)
                << "seed " << seed << ", path " << path;
            EXPECT_EQ(quelt::rewriteThroughMappings(index, path),
                      quelt::rewriteThroughMappings(walked, path))
                << "seed " << seed << ", path " << path;
        }
    }
}

} // namespace
