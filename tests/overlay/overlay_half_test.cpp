// The overlay half of the merged table against what its two steps give
// when taken one after the other (parseConfig, then getOverlayMountMappings
// when it succeeds), on random configuration files: the same mappings and
// the same log records, in the same order (sections are read in byte order
// of their names, whatever the order the table holds them in).
#include <gtest/gtest.h>

#include "log_capture.h"
#include "mount_sandbox.h"
#include "base/call_arena.h"
#include "overlay/overlay_config.h"
#include "overlay/overlay_mappings.h"
#include "random_pick.h"

namespace {

using Random = quelt_test::RandomPick;

// Mostly well-formed files of the sections and keys that matter, with
// values that expand, split and repeat directories across sections; now
// and then a value that comes to nothing or a malformed line.
std::string randomConfig(Random &random)
{
    static const char *const kSections[] = {"General", "Overlay", "opt.a-N", "b-N", "c-M",
                                            "-N",      "x-n",     "d.e-M",   "opt/a-N"};
    static const char *const kKeys[] = {"Mode",     "Deploy",   "StageSystem", "StageInitrd",
                                        "PathPre",  "LowerDir", "UpperDir",    "MergeDir",
                                        "LowerDir", "MergeDir", "UpperDir",    "Other"};
    static const char *const kValues[] = {
        "normal", "normal", "Normal", "<PathPre>/l1 : <PathPre>/l2", "<stage>/u", "/opt/t1",
        "/opt/t2, /opt/t3", "", "/layers/<Deploy>", "/s", "d1", "<stage>/layers/<Deploy>",
        "/shared", "/shared : /l1", "<PathPre>/shared"};
    static const char *const kRiskyValues[] = {"<Deploy>", " , ", "<stage>", "<Other>"};
    static const char *const kOddLines[] = {"junk", "= v", "[]", "# comment", "", "k = v # c"};
    std::string text;
    if (random.below(8) != 0)
        text = "[General]\nMode = normal\nDeploy = d1\n[Overlay]\nStageSystem = /s\n"
               "PathPre = <stage>/p/<Deploy>\n";
    for (size_t lines = random.below(30); lines > 0; --lines) {
        const size_t kind = random.below(100);
        if (kind < 20)
            text += std::string("[") + random.pick(kSections) + "]\n";
        else if (kind < 96)
            text += std::string(random.pick(kKeys)) + " = " + random.pick(kValues) + "\n";
        else if (kind < 98)
            text += std::string(random.pick(kKeys)) + " = " + random.pick(kRiskyValues) + "\n";
        else
            text += std::string(random.pick(kOddLines)) + "\n";
    }
    return text;
}

TEST(OverlayHalfTest, GivesWhatParseConfigAndGetOverlayMountMappingsGive)
{
    quelt_test::TempDir files;
    const std::string path = files.path("system-ovl.conf");
    for (unsigned seed = 0; seed < 800; ++seed) {
        Random random(seed);
        const std::string content = randomConfig(random);
        quelt_test::TempDir::writeFile(path, content);

        quelt_test::clearLog();
        OverlayConfig config;
        std::string mode;
        const PathMap expected = parseConfig(path, SystemStage::System, config)
                                     ? getOverlayMountMappings(config, mode)
                                     : PathMap();
        const std::string expectedLog = quelt_test::logTranscript();

        quelt_test::clearLog();
        quelt::CallArena arena;
        const quelt::TargetMap layers = quelt::overlayHalf(path, arena);
        EXPECT_EQ(quelt::copiedOut(layers), expected) << "seed " << seed << "\n" << content;
        EXPECT_EQ(quelt_test::logTranscript(), expectedLog) << "seed " << seed << "\n" << content;
    }
}

} // namespace
