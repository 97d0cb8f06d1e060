/*
 * Checks two text steps through table-driven suites: replacing <name> references from a variable
 * table, and cutting a value into items. Each row holds its input and the complete expected
 * result, which the suite's single test body compares for equality, so a new case needs only a new
 * row. The suites are independent: no case splits an expanded value.
 */
#include <gtest/gtest.h>

#include "overlay/value_expansion.h"

namespace {

struct ReplaceCase {
    VariableTable variables;
    std::string value;
    std::string expected;
};

class ReplaceVariablesTest : public testing::TestWithParam<ReplaceCase> {};

TEST_P(ReplaceVariablesTest, ReplacesOnlyExactReferences)
{
    EXPECT_EQ(replaceVariables(GetParam().value, GetParam().variables), GetParam().expected);
}

// Neither value contains a reference, so the order in which the variables are replaced cannot
// change a result.
const VariableTable kStageDeploy{{"stage", "/s"}, {"Deploy", "d1"}};

// Names match by exact case, and an unknown or malformed reference stays as written, while a
// variable defined as empty removes its reference. In "<a>a>" the first three characters become
// "<", leaving "<a>"; searching again from that "<" would match and wrongly give "<".
INSTANTIATE_TEST_SUITE_P(
    Cases, ReplaceVariablesTest,
    testing::Values(ReplaceCase{kStageDeploy, "<stage>/x", "/s/x"},
                    ReplaceCase{kStageDeploy, "<stage><stage>", "/s/s"},
                    ReplaceCase{kStageDeploy, "<Deploy>-<stage>", "d1-/s"},
                    ReplaceCase{kStageDeploy, "<Stage>/x", "<Stage>/x"},
                    ReplaceCase{kStageDeploy, "<stage/x", "<stage/x"},
                    ReplaceCase{kStageDeploy, "< stage >", "< stage >"},
                    ReplaceCase{kStageDeploy, "<other>", "<other>"},
                    ReplaceCase{kStageDeploy, "/plain", "/plain"},
                    ReplaceCase{kStageDeploy, "", ""},
                    ReplaceCase{{}, "<stage>/x", "<stage>/x"},
                    // Inserted text is not searched again for its own name.
                    ReplaceCase{{{"Deploy", "a<Deploy>"}}, "<Deploy>", "a<Deploy>"},
                    ReplaceCase{{{"Deploy", "a<Deploy>"}}, "<Deploy>/<Deploy>",
                                "a<Deploy>/a<Deploy>"},
                    // The search resumes behind the insertion, not at its start.
                    ReplaceCase{{{"a", "<"}}, "<a>a>", "<a>"},
                    ReplaceCase{{{"stage", ""}}, "<stage>", ""},
                    ReplaceCase{{{"stage", ""}}, "<stage>/x", "/x"}));

struct SplitCase {
    std::string value;
    // Compared in order; an empty list means no items at all, not one empty string.
    std::vector<std::string> items;
};

class SplitValuesTest : public testing::TestWithParam<SplitCase> {};

TEST_P(SplitValuesTest, CutsAtCommasAndColons)
{
    EXPECT_EQ(splitValues(GetParam().value), GetParam().items);
}

// Blanks around an item are trimmed but those inside it stay, and empty items are dropped, so
// ",a," gives one item.
INSTANTIATE_TEST_SUITE_P(
    Cases, SplitValuesTest,
    testing::Values(SplitCase{"a, b:c", {"a", "b", "c"}},
                    SplitCase{"a,,b", {"a", "b"}},
                    SplitCase{",a,", {"a"}},
                    SplitCase{"a b", {"a b"}},
                    SplitCase{"/x:/y", {"/x", "/y"}},
                    SplitCase{"\t/x \t: /y", {"/x", "/y"}},
                    SplitCase{"single", {"single"}},
                    SplitCase{",", {}},
                    SplitCase{":", {}},
                    SplitCase{", : ,", {}},
                    SplitCase{"", {}}));

} // namespace
