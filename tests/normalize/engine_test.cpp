/*
 * Checks the path rewrite from its small text helpers up to _pathNormalize, mostly as tables of
 * cases run through parameterized fixtures. The mapping cases run twice, once through
 * checkBindMountPoint and once through firstMatch followed by appliedMapping, and both ways must
 * give the same expected path. The rewrite cases also run twice, for the bare result and for the
 * result the trace records. They need root and a chroot, because the last step depends on which
 * top-level links into /var the system has. The remaining tests cover the fields of the trace and
 * the paths that are handed back without reaching the mappings.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <functional>
#include <string>
#include <vector>

#include "case_name.h"
#include "mapping_views.h"
#include "mount_sandbox.h"
#include "normalize/dot_components.h"
#include "normalize/engine.h"
#include "normalize/prefix_rewrite.h"

namespace {

using Mappings = std::vector<MountMapping>;

struct DotCase {
    const char *path;
    bool dotted;
};

class ContainsDotComponentsTest : public testing::TestWithParam<DotCase> {};

TEST_P(ContainsDotComponentsTest, TellsDotComponentsFromNamesWithDots)
{
    EXPECT_EQ(containsDotComponents(GetParam().path), GetParam().dotted) << GetParam().path;
}

// A component counts only when it is exactly "." or "..", so "..b", "..." and "b." are ordinary
// names. A path that is just "." is the exception and counts as not dotted, while a lone ".." does
// count.
INSTANTIATE_TEST_SUITE_P(
    Cases, ContainsDotComponentsTest,
    testing::Values(DotCase{"/a/./b", true}, DotCase{"/a/.", true}, DotCase{"/a/../b", true},
                    DotCase{"/a/..", true}, DotCase{"./a", true}, DotCase{"../a", true},
                    DotCase{"..", true}, DotCase{"/usr/./lib", true}, DotCase{"/.", true},
                    DotCase{"/..", true}, DotCase{".", false}, DotCase{"", false},
                    DotCase{"/a/..b", false}, DotCase{"/a/.../b", false},
                    DotCase{"/a/b.", false}, DotCase{".hidden/x", false},
                    DotCase{"/a//b", false}));

struct BeginCase {
    const char *text, *from, *to, *expected;
};

class ReplaceBeginStringTest : public testing::TestWithParam<BeginCase> {};

TEST_P(ReplaceBeginStringTest, ReplacesOnlyALeadingOccurrence)
{
    const BeginCase &c = GetParam();
    EXPECT_EQ(replaceBeginString(c.text, c.from, c.to), c.expected);
}

// The comparison is plain text with no regard for separators: "/tmprootfs" turns into
// "/sysrootfs". A caller that means whole components has to check the boundary itself. An empty
// from changes nothing instead of putting to in front, and an empty to deletes the match, so "/a"
// can become "".
INSTANTIATE_TEST_SUITE_P(
    Cases, ReplaceBeginStringTest,
    testing::Values(BeginCase{"/tmproot/etc", "/tmproot", "/sysroot", "/sysroot/etc"},
                    BeginCase{"/tmprootfs", "/tmproot", "/sysroot", "/sysrootfs"},
                    BeginCase{"/x/tmproot", "/tmproot", "/sysroot", "/x/tmproot"},
                    BeginCase{"/tmp", "/tmproot", "/sysroot", "/tmp"},
                    BeginCase{"", "/tmproot", "/sysroot", ""},
                    BeginCase{"/a", "", "/b", "/a"},
                    BeginCase{"/a", "/a", "", ""}));

struct MappingCase {
    const char *name;
    // Order matters: the first mapping that matches decides, so a narrower from-prefix has to
    // stand before a wider one.
    Mappings mappings;
    const char *path;
    const char *expected;
};

class CheckBindMountPointTest : public testing::TestWithParam<MappingCase> {};

TEST_P(CheckBindMountPointTest, AppliesTheFirstMappingThatMatchesAtASeparator)
{
    const MappingCase &c = GetParam();
    EXPECT_EQ(checkBindMountPoint(c.mappings, c.path), c.expected) << c.path;
}

const Mappings kAB = {{"/a", "/b"}};
// With a slash at the end of the from-prefix only paths below it match: "/a/x" becomes "/b/x", but
// "/a" stays as it is.
const Mappings kSlashed = {{"/a/", "/b/"}};
// In the reverse order "/a" would catch "/a/b/c" first and give "/y/b/c" instead of "/x/c".
const Mappings kNested = {{"/a/b", "/x"}, {"/a", "/y"}};
// "/" matches every absolute path, so it has to come last. In front it would turn "/sysroot/x/y"
// into "/sysroot/sysroot/x/y".
const Mappings kToSysroot = {{"/sysroot/x", "/x"}, {"/", "/sysroot/"}};
const Mappings kDeployment = {{"/sysroot/ostree/deploy/os/deploy/abc.0", "/"}};

// A result is not looked up again: in applied_once "/a/x" becomes "/b/x" and stays so, though the
// second mapping would match it. An empty from-prefix matches at the path's leading slash, which
// gives "/p" followed by "/x".
INSTANTIATE_TEST_SUITE_P(
    Cases, CheckBindMountPointTest,
    testing::Values(
        MappingCase{"whole", kAB, "/a", "/b"},
        MappingCase{"below", kAB, "/a/x", "/b/x"},
        MappingCase{"no_boundary", kAB, "/ab", "/ab"},
        MappingCase{"trailing_slash_below", kSlashed, "/a/x", "/b/x"},
        MappingCase{"trailing_slash_itself", kSlashed, "/a", "/a"},
        MappingCase{"root_prefix", kToSysroot, "/etc", "/sysroot/etc"},
        MappingCase{"longer_first", kToSysroot, "/sysroot/x/y", "/x/y"},
        MappingCase{"nested_inner", kNested, "/a/b/c", "/x/c"},
        MappingCase{"nested_outer", kNested, "/a/c", "/y/c"},
        MappingCase{"applied_once", Mappings{{"/a", "/b"}, {"/b", "/c"}}, "/a/x", "/b/x"},
        MappingCase{"empty_list", Mappings{}, "/a/x", "/a/x"},
        MappingCase{"empty_path", kAB, "", ""},
        MappingCase{"empty_from_prefix", Mappings{{"", "/p"}}, "/x", "/p/x"},
        // A to-prefix "/" joins without doubling the slash...
        MappingCase{"to_root_below", kDeployment, "/sysroot/ostree/deploy/os/deploy/abc.0/etc/passwd",
                    "/etc/passwd"},
        MappingCase{"to_root_itself", kDeployment, "/sysroot/ostree/deploy/os/deploy/abc.0", "/"},
        MappingCase{"to_root_slashed_from", Mappings{{"/a/", "/"}}, "/a/x", "/x"},
        // ...but keeps the slashes the caller wrote.
        MappingCase{"to_root_callers_slashes", kDeployment,
                    "/sysroot/ostree/deploy/os/deploy/abc.0//etc", "//etc"},
        MappingCase{"inner_slashes_kept", kAB, "/a//x/", "/b//x/"},
        // Any to-prefix that ends with "/" joins with one slash, and a
        // from-prefix that ends with "/" keeps the slash it matched.
        MappingCase{"to_slashed_below", Mappings{{"/a", "/b/"}}, "/a/x", "/b/x"},
        MappingCase{"to_slashed_callers_slashes", Mappings{{"/a", "/b/"}}, "/a//x", "/b//x"},
        MappingCase{"from_slashed_to_not", Mappings{{"/a/", "/b"}}, "/a/x", "/b/x"},
        MappingCase{"root_from_prefix_onto_a_directory", Mappings{{"/", "/mnt/host"}}, "/etc",
                    "/mnt/host/etc"}),
    quelt_test::CaseName());

// The rewrite's steps, in a chroot laid out as an image-based system lays
// out its top level: /opt, /srv and /mnt are links to var/opt, var/srv and
// var/mnt, while /tmp is a directory of its own beside /var/tmp.
class RewriteThroughMappingsTest : public testing::TestWithParam<MappingCase> {
protected:
    void SetUp() override
    {
        // A skip or a fatal failure in SetUp keeps the test body from running, so no case is
        // judged against a half-built tree.
        if (geteuid() != 0)
            GTEST_SKIP() << "needs root for a chroot";
        for (const char *dir : {"var/tmp", "var/opt", "var/srv", "var/mnt", "tmp"})
            quelt_test::TempDir::makeDirs(top.path(dir));
        for (const char *name : {"opt", "srv", "mnt"}) {
            // The link targets are relative, so they lead into this directory tree both before and
            // after the chroot is entered.
            if (symlink((std::string("var/") + name).c_str(), top.path(name).c_str()) != 0)
                FAIL() << "cannot link " << name;
        }
    }

    // What body returns, run in the chroot.
    std::string inChroot(const std::function<std::string()> &body)
    {
        return quelt_test::runInChroot(top.top(), body);
    }

    // gtest builds a new fixture object for each test, so each case gets a directory tree of its
    // own.
    quelt_test::TempDir top;
};

TEST_P(RewriteThroughMappingsTest, RewritesTmprootThenMapsThenFoldsVar)
{
    const MappingCase &c = GetParam();
    const quelt_test::MappingViews views(c.mappings);
    EXPECT_EQ(inChroot([&] { return quelt::rewriteThroughMappings(views.walked(), c.path); }),
              c.expected)
        << c.path;
}

// The step-by-step trace ends where the rewrite itself does.
TEST_P(RewriteThroughMappingsTest, TraceEndsInTheSameResult)
{
    const MappingCase &c = GetParam();
    const quelt_test::MappingViews views(c.mappings);
    EXPECT_EQ(inChroot([&] { return quelt::traceRewrite(views.walked(), c.path).result; }),
              c.expected)
        << c.path;
}

// Several cases pin the order of the steps. In doubled_separators the path first reads as
// "/tmproot/d/etc/", then becomes "/sysroot/d/etc/", which the mapping turns into "/etc/" with its
// trailing slash kept. In mapped_onto_var_alias "/m/f" maps to "/var/mnt/m/f" and only then folds
// to "/mnt/m/f". The fold needs a separator after the alias, so "/var/srv/" becomes "/srv/" while
// "/var/opt" stays, and it touches only the start of the path, once.
INSTANTIATE_TEST_SUITE_P(
    Cases, RewriteThroughMappingsTest,
    testing::Values(
        MappingCase{"tmproot", Mappings{}, "/tmproot/etc", "/sysroot/etc"},
        MappingCase{"tmproot_itself", Mappings{}, "/tmproot", "/sysroot"},
        MappingCase{"tmproot_then_mapped", Mappings{{"/sysroot/d", "/"}}, "/tmproot/d/etc",
                    "/etc"},
        // Only a whole first component: these name other directories.
        MappingCase{"tmproot_longer_name", Mappings{}, "/tmproot2/etc/x", "/tmproot2/etc/x"},
        MappingCase{"tmproot_prefix_of_a_name", Mappings{}, "/tmprootfs/x", "/tmprootfs/x"},
        MappingCase{"tmproot_not_first", Mappings{}, "/a/tmproot/x", "/a/tmproot/x"},
        // Repeated separators read as one, before anything else.
        MappingCase{"doubled_separators", Mappings{{"/sysroot/d", "/"}}, "//tmproot//d///etc/",
                    "/etc/"},
        MappingCase{"doubled_separator_inside", Mappings{{"/sysroot/d/var", "/var"}},
                    "/sysroot/d/var//log/x", "/var/log/x"},
        // /tmp is no link to var/tmp here: /var/tmp/x names no file there.
        MappingCase{"var_tmp", Mappings{}, "/var/tmp/x", "/var/tmp/x"},
        MappingCase{"var_opt", Mappings{}, "/var/opt/x", "/opt/x"},
        MappingCase{"var_srv", Mappings{}, "/var/srv/", "/srv/"},
        MappingCase{"var_mnt", Mappings{}, "/var/mnt/a/b", "/mnt/a/b"},
        MappingCase{"var_opt_itself", Mappings{}, "/var/opt", "/var/opt"},
        MappingCase{"var_optional", Mappings{}, "/var/optional/x", "/var/optional/x"},
        MappingCase{"var_lib", Mappings{}, "/var/lib/x", "/var/lib/x"},
        MappingCase{"mapped_onto_var_alias", Mappings{{"/m", "/var/mnt/m"}}, "/m/f", "/mnt/m/f"},
        MappingCase{"var_fold_after_root_join", Mappings{{"/sysroot/d", "/"}},
                    "/sysroot/d/var/opt/x", "/opt/x"},
        MappingCase{"folded_once", Mappings{}, "/var/opt/var/opt/x", "/opt/var/opt/x"}),
    quelt_test::CaseName());

// Every mapping case, through the mapping found and applied, gives what
// checkBindMountPoint gives.
TEST_P(CheckBindMountPointTest, FoundMappingAppliedGivesTheSameResult)
{
    const MappingCase &c = GetParam();
    if (std::string(c.path).empty())
        return;  // an empty path never reaches the mappings
    // The pointer that firstMatch returns leads into the list that views holds, so views has to
    // live as long as found is used.
    const quelt_test::MappingViews views(c.mappings);
    const quelt::Mapping *found = views.walked().firstMatch(c.path);
    // No match is a null pointer, and the path itself is then the answer.
    EXPECT_EQ(found == nullptr ? std::string(c.path)
                               : quelt::appliedMapping(found->from, found->to, c.path),
              c.expected);
}

TEST(TraceRewriteTest, RecordsEachStep)
{
    // Outside a chroot /tmp is no link to /var/tmp on a test machine.
    const quelt_test::MappingViews views(Mappings{{"/sysroot/d/var", "/var"}, {"/sysroot/d", "/"}});
    const quelt::MappingIndex mappings = views.walked();
    // The trace is compared by address, not by content: it has to point at the very list entry
    // that matched.
    const quelt::Mapping *first = &views.list()[0];
    // Both mappings match here and the first one wins: "/sysroot/d/var/tmp/x" loses
    // "/sysroot/d/var" and gains "/var". The second would have led to the same text, so only the
    // mapping pointer tells which one was used.
    const quelt::EngineTrace viaVar = quelt::traceRewrite(mappings, "/tmproot/d/var/tmp/x");
    EXPECT_EQ(viaVar.underSysroot, "/sysroot/d/var/tmp/x");
    EXPECT_EQ(viaVar.mapping, first);
    EXPECT_EQ(viaVar.mapped, "/var/tmp/x");
    EXPECT_EQ(viaVar.result, "/var/tmp/x");

    const quelt::EngineTrace viaRoot = quelt::traceRewrite(mappings, "/sysroot/d/etc");
    EXPECT_EQ(viaRoot.underSysroot, "/sysroot/d/etc");
    // "/sysroot/d/etc" is not below "/sysroot/d/var", so the search passes the first entry and
    // takes the second.
    EXPECT_EQ(viaRoot.mapping, first + 1);
    EXPECT_EQ(viaRoot.result, "/etc");

    // Without a match the text fields still hold the path, so they can be read without looking at
    // mapping first.
    const quelt::EngineTrace none = quelt::traceRewrite(mappings, "/etc/hosts");
    EXPECT_EQ(none.mapping, nullptr);
    EXPECT_EQ(none.underSysroot, "/etc/hosts");
    EXPECT_EQ(none.mapped, "/etc/hosts");
    EXPECT_EQ(none.result, "/etc/hosts");
}

struct BypassCase {
    const char *name;
    // A std::string and not a pointer like the other tables, because the long paths are built at
    // run time and the case has to own them.
    std::string path;
    bool bypasses;
};

class BypassesMappingsTest : public testing::TestWithParam<BypassCase> {};

TEST_P(BypassesMappingsTest, LeavesOnlyAbsoluteNonRootPathsUpTo4096BytesToTheMappings)
{
    EXPECT_EQ(quelt::bypassesMappings(GetParam().path), GetParam().bypasses);
}

// The limit counts the leading slash and includes its last value: "/" and 4095 letters make 4096
// bytes and go to the mappings, one letter more bypasses them. "//" is not taken for the root,
// though it names the same directory.
INSTANTIATE_TEST_SUITE_P(
    Cases, BypassesMappingsTest,
    testing::Values(BypassCase{"empty", "", true}, BypassCase{"relative", "etc/hosts", true},
                    BypassCase{"dot", ".", true}, BypassCase{"root", "/", true},
                    BypassCase{"two_slashes", "//", false}, BypassCase{"absolute", "/etc", false},
                    BypassCase{"bytes_4096", "/" + std::string(4095, 'a'), false},
                    BypassCase{"bytes_4097", "/" + std::string(4096, 'a'), true}),
    quelt_test::CaseName());

TEST(PathNormalizeEngineTest, HandsBackWhatBypassesTheMappingsUnchanged)
{
    // 9 bytes of prefix and 4090 letters make 4099, over the limit of 4096. The path starts with
    // /tmproot so that an unchanged answer proves that even the change to /sysroot was left out.
    const std::string longPath = "/tmproot/" + std::string(4090, 'a');
    EXPECT_EQ(_pathNormalize(""), "");
    EXPECT_EQ(_pathNormalize("etc/hosts"), "etc/hosts");
    EXPECT_EQ(_pathNormalize("/"), "/");
    EXPECT_EQ(_pathNormalize(longPath), longPath);
}

} // namespace
