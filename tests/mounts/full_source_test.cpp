/*
 * Checks the text getFullSource makes of a mount entry's source and root: blanks trimmed at both
 * ends, then the two joined so that at least one slash lies between two parts that are not empty.
 */
#include <gtest/gtest.h>

#include "base/libmount_objects.h"
#include "mounts/full_source.h"

namespace {

// Null and empty text are different cases here: an empty source with root "/r" is expected to give
// "/r", while a source that was not set gives empty text whatever the root is.
struct FullSourceCase {
    const char *source;  // nullptr: not set
    const char *root;    // nullptr: not set
    std::string expected;
};

class FullSourceTest : public testing::TestWithParam<FullSourceCase> {};

TEST_P(FullSourceTest, JoinsSourceAndRootWithOneSlash)
{
    quelt::MountFsHolder fs(mnt_new_fs());
    ASSERT_TRUE(fs);
    // A null is not passed to the setter: the field stays as mnt_new_fs() left it, which is what
    // the cases with an unset source or root are about.
    if (GetParam().source != nullptr) {
        ASSERT_EQ(mnt_fs_set_source(fs.get(), GetParam().source), 0);
    }
    if (GetParam().root != nullptr) {
        ASSERT_EQ(mnt_fs_set_root(fs.get(), GetParam().root), 0);
    }
    EXPECT_EQ(getFullSource(fs.get()), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FullSourceTest,
    testing::Values(FullSourceCase{"/dev/sda1", "/", "/dev/sda1/"},
                    FullSourceCase{"/dev/sda1/", "/x", "/dev/sda1/x"},
                    FullSourceCase{"/dev/sda1", "/deploy/a", "/dev/sda1/deploy/a"},
                    FullSourceCase{"/dev/sda1/", "x", "/dev/sda1/x"},
                    FullSourceCase{"a", "b", "a/b"},
                    // only one of the meeting slashes is dropped
                    FullSourceCase{"/dev/sda1//", "//x", "/dev/sda1///x"},
                    // blanks around either part go before the join
                    FullSourceCase{" \t/dev/sda1 ", "\t/x \t", "/dev/sda1/x"},
                    FullSourceCase{"", "/r", "/r"},
                    FullSourceCase{"  ", "/r", "/r"},
                    FullSourceCase{"/dev/sda1", " ", "/dev/sda1"},
                    FullSourceCase{"", "", ""},
                    FullSourceCase{"tmpfs", "/", "tmpfs/"},
                    FullSourceCase{"/dev/sda1", nullptr, ""},
                    FullSourceCase{nullptr, "/x", ""},
                    FullSourceCase{nullptr, nullptr, ""}));

TEST(FullSourceNullTest, NoEntryGivesEmptyText)
{
    EXPECT_EQ(getFullSource(nullptr), "");
}

} // namespace
