/*
 * Feeds configuration tables to getOverlayMountMappings and quelt::overlayLayers and compares what
 * comes back: a map from layer directory to merged directory, the mode text and, for the
 * table-driven cases, the log. Those cases build their tables in memory, so they test the
 * derivation apart from file parsing. The log capture is shared between tests, which is why the
 * fixture empties it before every case. Two further tests look at the origin kept with each entry,
 * and one runs parseConfig first to follow a written file through to its mappings.
 */
#include <gtest/gtest.h>

#include <ostream>

#include "case_name.h"
#include "log_capture.h"
#include "mount_sandbox.h"
#include "overlay/overlay_mappings.h"

namespace {

struct MappingCase {
    std::string name;
    OverlayConfig config;
    // Keys are layer directories and values the merged directory, both without trailing slashes.
    // The whole map is compared, so a surplus entry fails a case as surely as a missing one.
    PathMap expected;
    std::string mode;        // the mode text afterwards; it starts as "before"
    std::string transcript;  // every record logged
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// MappingCase. Without it a failure would print the raw bytes of the struct.
void PrintTo(const MappingCase &c, std::ostream *os)
{
    *os << c.name;
}

class OverlayMappingsTest : public testing::TestWithParam<MappingCase> {
protected:
    // The transcript is compared whole, so a record left over from an earlier test would fail the
    // next case.
    void SetUp() override { quelt_test::clearLog(); }
};

TEST_P(OverlayMappingsTest, MapsLayersOfTheSelectedSections)
{
    // A marker that no configuration here uses as its mode: if it is still there after the call,
    // the function returned without writing the mode.
    std::string mode = "before";
    // This call must come first, since it produces both the mode and the records checked below.
    EXPECT_EQ(getOverlayMountMappings(GetParam().config, mode), GetParam().expected);
    EXPECT_EQ(mode, GetParam().mode);
    EXPECT_EQ(quelt_test::logTranscript(), GetParam().transcript);
}

// Level 3 goes with giving up altogether: the map is empty and the mode keeps its old text.
const char kNoGeneral[] = "3|getOverlayMountMappings|The General section was not found\n";
// One record serves two inputs, a General section without Mode and a Mode whose value list is
// empty.
const char kNoMode[] =
    "3|getOverlayMountMappings|The Mode configuration was not found or the Mode value is empty\n";

// Level 2, because only this section is dropped and the rest go on: with x-N lacking MergeDir, a-N
// still yields its two entries.
std::string noMergeDir(const std::string &section)
{
    return "2|getOverlayMountMappings|in section " + section +
           " MergeDir was not found or its value is empty\n";
}

// A section of one overlay: lower /<name>/l, upper /<name>/u, merged /<name>.
std::pair<const std::string, std::unordered_map<std::string, std::vector<std::string>>>
overlaySection(const std::string &section, const std::string &name)
{
    // The pair has the shape of a table element, so a call can stand directly in an OverlayConfig
    // initializer list. For ("a-N", "a") the mapping should hold /a/l -> /a and /a/u -> /a.
    return {section,
            {{"LowerDir", {"/" + name + "/l"}},
             {"UpperDir", {"/" + name + "/u"}},
             {"MergeDir", {"/" + name}}}};
}

// Sections ending in each suffix, and in near misses of them.
OverlayConfig suffixSections(const std::vector<std::string> &mode)
{
    // The bare suffix "-N" counts as a match. "b-n" differs in case, "dN" lacks the hyphen and "N"
    // is shorter than the suffix, so no mode selects them. They still carry full directories, so a
    // looser match would show up as extra entries such as /b/l.
    return {{"General", {{"Mode", mode}}},
            overlaySection("a-N", "a"),
            overlaySection("-N", "bare"),
            overlaySection("b-n", "b"),
            overlaySection("c-M", "c"),
            overlaySection("dN", "d"),
            overlaySection("N", "e")};
}

const PathMap kNormalSections{{"/a/l", "/a"}, {"/a/u", "/a"},
                              {"/bare/l", "/bare"}, {"/bare/u", "/bare"}};
// Only c-M supplies entries here; the -N sections do not serve as a fallback in the other modes.
const PathMap kOtherSections{{"/c/l", "/c"}, {"/c/u", "/c"}};

// Each row gives name, table, expected map, mode afterwards and transcript. An empty transcript is
// a demand too: the call must then log nothing. The mode is compared with case, so "Normal"
// selects the -M sections just as "maintenance" does.
INSTANTIATE_TEST_SUITE_P(
    Cases, OverlayMappingsTest,
    testing::Values(
        MappingCase{"NoGeneral", {{"Overlay", {}}, overlaySection("a-N", "a")}, {}, "before",
                    kNoGeneral},
        MappingCase{"NoMode", {{"General", {{"Deploy", {"d"}}}}, overlaySection("a-N", "a")}, {},
                    "before", kNoMode},
        MappingCase{"EmptyMode", {{"General", {{"Mode", {}}}}, overlaySection("a-N", "a")}, {},
                    "before", kNoMode},
        MappingCase{"NormalSelectsN", suffixSections({"normal"}), kNormalSections, "normal", ""},
        MappingCase{"OnlyTheFirstModeItemCounts", suffixSections({"normal", "other"}),
                    kNormalSections, "normal", ""},
        MappingCase{"CapitalNormalSelectsM", suffixSections({"Normal"}), kOtherSections, "Normal",
                    ""},
        MappingCase{"AnyOtherModeSelectsM", suffixSections({"maintenance", "normal"}),
                    kOtherSections, "maintenance", ""},
        MappingCase{"MissingMergeDirSkipsOnlyItsSection",
                    {{"General", {{"Mode", {"normal"}}}},
                     {"x-N", {{"LowerDir", {"/x/l"}}}},
                     overlaySection("a-N", "a")},
                    {{"/a/l", "/a"}, {"/a/u", "/a"}},
                    "normal",
                    noMergeDir("x-N")},
        MappingCase{"EmptyMergeDirSkipsItsSection",
                    {{"General", {{"Mode", {"normal"}}}},
                     {"opt/x-N", {{"LowerDir", {"/x/l"}}, {"MergeDir", {}}}}},
                    {},
                    "normal",
                    noMergeDir("opt/x-N")},
        MappingCase{"UnselectedSectionNeedsNoMergeDir",
                    {{"General", {{"Mode", {"normal"}}}}, {"x-M", {{"LowerDir", {"/x/l"}}}}},
                    {},
                    "normal",
                    ""},
        MappingCase{"FirstMergeDirItemOnly",
                    {{"General", {{"Mode", {"normal"}}}},
                     {"a-N", {{"UpperDir", {"/u"}}, {"MergeDir", {"/m1", "/m2"}}}}},
                    {{"/u", "/m1"}},
                    "normal",
                    ""},
        MappingCase{"EveryLayerOfTheLists",
                    {{"General", {{"Mode", {"normal"}}}},
                     {"a-N",
                      {{"LowerDir", {"/a", "/b"}}, {"UpperDir", {"/c"}}, {"MergeDir", {"/m"}}}}},
                    {{"/a", "/m"}, {"/b", "/m"}, {"/c", "/m"}},
                    "normal",
                    ""},
        MappingCase{"SameDirectoryLowerAndUpper",
                    {{"General", {{"Mode", {"normal"}}}},
                     {"a-N", {{"LowerDir", {"/same"}}, {"UpperDir", {"/same"}},
                              {"MergeDir", {"/m"}}}}},
                    {{"/same", "/m"}},
                    "normal",
                    ""},
        MappingCase{"NoLayersNoEntriesNoRecords",
                    {{"General", {{"Mode", {"normal"}}}}, {"a-N", {{"MergeDir", {"/m"}}}}},
                    {},
                    "normal",
                    ""},
        // Written with trailing slashes, directories map as without them:
        // /a/l/ would otherwise match only below itself and join its rest
        // without a slash, and /m/ would double the slash of the rest.
        MappingCase{"TrailingSlashesAreDropped",
                    {{"General", {{"Mode", {"normal"}}}},
                     {"a-N", {{"LowerDir", {"/a/l/", "/b//"}}, {"UpperDir", {"/a/l"}},
                              {"MergeDir", {"/m/"}}}},
                     {"r-N", {{"LowerDir", {"/r"}}, {"MergeDir", {"//"}}}}},
                    {{"/a/l", "/m"}, {"/b", "/m"}, {"/r", "/"}},
                    "normal",
                    ""},
        // One directory listed by two sections: the section whose name comes
        // first byte for byte decides, whatever order the table holds them in.
        MappingCase{"DirectoryOfTwoSectionsGoesByTheFirstSectionName",
                    {{"General", {{"Mode", {"normal"}}}},
                     {"z-N", {{"LowerDir", {"/same"}}, {"MergeDir", {"/z"}}}},
                     {"b-N", {{"UpperDir", {"/same/"}}, {"MergeDir", {"/b"}}}},
                     {"k-N", {{"LowerDir", {"/same"}}, {"MergeDir", {"/k"}}}},
                     {"c-N", {{"LowerDir", {"/same"}}, {"MergeDir", {"/c"}}}}},
                    {{"/same", "/b"}},
                    "normal",
                    ""},
        MappingCase{"RequiredSectionsAreNotOverlays",
                    {{"General", {{"Mode", {"x"}}, {"LowerDir", {"/g"}}, {"MergeDir", {"/m"}}}},
                     {"Overlay", {{"LowerDir", {"/o"}}, {"MergeDir", {"/m"}}}}},
                    {},
                    "x",
                    ""}),
    quelt_test::CaseName());

// The same derivation, keeping the section behind every entry.
TEST(OverlayLayersTest, KeepTheSectionThatListsEachLayer)
{
    // The slash in opt/a-N is the form parseConfig leaves in the table for a file section written
    // [opt.a-N]. The c-M section is there to be left out.
    const OverlayConfig config{{"General", {{"Mode", {"normal"}}}},
                               overlaySection("opt/a-N", "a"),
                               overlaySection("b-N", "b"),
                               overlaySection("c-M", "c")};
    std::string mode;
    // Declared before layers, the arena is destroyed after it. Keep that order, as both calls
    // below are handed the arena.
    quelt::CallArena arena;
    const quelt::TargetMap layers =
        quelt::overlayLayers(quelt::configViewOf(config, arena), mode, arena);
    EXPECT_EQ(mode, "normal");
    // Two selected sections with two layers each make four. Together with the four lookups below,
    // this rules out any entry from c-M.
    ASSERT_EQ(layers.size(), 4u);
    for (const char *name : {"a", "b"}) {
        for (const char *layer : {"/l", "/u"}) {
            const std::string dir = std::string("/") + name + layer;
            // Stops the test before at(), which would throw on a missing key.
            ASSERT_EQ(layers.count(dir), 1u) << dir;
            EXPECT_EQ(layers.at(dir).to, std::string("/") + name);
            EXPECT_TRUE(layers.at(dir).origin.overlay);
            // Wrapping "a" in std::string compares the text; two plain character pointers would be
            // compared by address.
            EXPECT_EQ(layers.at(dir).origin.section, name == std::string("a") ? "opt/a-N" : "b-N");
        }
    }
}

TEST(OverlayLayersTest, ADirectoryOfTwoSectionsNamesTheFirstSectionByName)
{
    // The varying section is inserted last both times. "a-N" sorts before b-N and takes the
    // directory, while "zz-N" sorts after all the others and leaves it to b-N. Neither the first
    // nor the last insertion can therefore explain both results.
    for (const char *first : {"a-N", "zz-N"}) {
        OverlayConfig config{{"General", {{"Mode", {"normal"}}}}};
        for (const char *name : {"m-N", "b-N", "x-N", first})
            config[name] = {{"LowerDir", {"/same"}}, {"MergeDir", {std::string("/") + name}}};
        std::string mode;
        quelt::CallArena arena;
        const quelt::TargetMap layers =
            quelt::overlayLayers(quelt::configViewOf(config, arena), mode, arena);
        ASSERT_EQ(layers.count("/same"), 1u);
        const std::string expected = first == std::string("a-N") ? "a-N" : "b-N";
        EXPECT_EQ(layers.at("/same").origin.section, expected);
        // The target has to come from the same section as the origin; each MergeDir is its section
        // name behind a slash, so a mix of two sections would show.
        EXPECT_EQ(layers.at("/same").to, "/" + expected);
    }
}

TEST(OverlayMappingsFromFileTest, WorkedExampleMapsEveryLayerToTheMergedDirectory)
{
    quelt_test::TempDir dir;
    const std::string path = dir.path("system-ovl.conf");
    // For SystemStage::System, <stage> becomes /system-root and <Deploy> becomes d1, so PathPre is
    // /system-root/layers/d1. LowerDir then splits at the colon into two directories, the spaces
    // around it dropped. Nothing expected below starts with /initrd-root, so taking the wrong
    // stage would fail the test.
    quelt_test::TempDir::writeFile(
        path,
        "[General]\nDeploy = d1\nMode = normal\n"
        "[Overlay]\nStageInitrd = /initrd-root\nStageSystem = /system-root\n"
        "PathPre = <stage>/layers/<Deploy>\n"
        "[opt.tools-N]\nLowerDir = <PathPre>/tools-base : <PathPre>/tools-extra\n"
        "UpperDir = <PathPre>/tools-upper\nMergeDir = /opt/tools\n");
    OverlayConfig config;
    // The table is worth mapping only if parsing succeeded, so a failure ends the test here.
    ASSERT_TRUE(parseConfig(path, SystemStage::System, config));
    std::string mode;
    EXPECT_EQ(getOverlayMountMappings(config, mode),
              (PathMap{{"/system-root/layers/d1/tools-base", "/opt/tools"},
                       {"/system-root/layers/d1/tools-extra", "/opt/tools"},
                       {"/system-root/layers/d1/tools-upper", "/opt/tools"}}));
    EXPECT_EQ(mode, "normal");
}

TEST(OverlayMappingsFromFileTest, SystemFileLivesAtItsFixedPath)
{
    // The path is spelled out so that a change of the constant is noticed; the chroot tests write
    // their configuration to this same literal path. EXPECT_STREQ compares the characters, not the
    // pointers.
    EXPECT_STREQ(quelt::kOverlayConfigPath, "/ostree/pkgs/system-ovl.conf");
}

} // namespace
