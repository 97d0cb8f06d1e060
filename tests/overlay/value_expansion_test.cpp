#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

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

// Texts that name other variables expand by one fixed order of names
// (PathPre, stage, Deploy, then byte order), whatever the order the table
// holds them in: built with other bucket counts and insertion orders, the
// answers stay the same.
TEST(ReplaceVariablesOrderTest, TextsThatNameOtherVariablesExpandTheSameWhateverTheTable)
{
    const std::vector<std::pair<std::string, std::string>> variables = {
        {"stage", "/s<Deploy>"}, {"Deploy", "d1"}, {"PathPre", "<stage>/p"}, {"b", "<a>"},
        {"a", "x"}};
    for (size_t buckets : {0, 1, 7, 64}) {
        for (bool reversed : {false, true}) {
            VariableTable table(buckets);
            for (size_t i = 0; i < variables.size(); ++i)
                table.insert(variables[reversed ? variables.size() - 1 - i : i]);
            const std::string where = std::to_string(buckets) + (reversed ? " reversed" : "");
            EXPECT_EQ(replaceVariables("<PathPre>/x", table), "/sd1/p/x") << where;
            EXPECT_EQ(replaceVariables("<stage>/y", table), "/sd1/y") << where;
            // a comes before b in byte order: the text of b stays as it is.
            EXPECT_EQ(replaceVariables("<b>", table), "<a>") << where;
        }
    }
}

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
