// What quelt-normalize makes of the library's records: which of them say
// that mappings are missing, and so decide the exit status.
#include <gtest/gtest.h>

#include <vector>

#include "library_log.h"

namespace {

TEST(LibraryLogTest, AMountTableThatKeptChangingLeavesEveryMappingIn)
{
    // A warning: the last reading was used.
    quelt_tool::takeLogRecord(2, 3, "processMountInfo", 27,
                              "The mount table kept changing while it was read; its last "
                              "reading is used",
                              0);
    EXPECT_TRUE(quelt_tool::diagnoseLibraryProblems().empty());
    EXPECT_FALSE(quelt_tool::mappingsMissing());
    EXPECT_EQ(quelt_tool::runStatus(true), 0);

    // An error: none of its mappings.
    quelt_tool::takeLogRecord(3, 3, "processMountInfo", 90, "Unable to parse /proc/self/mountinfo",
                              0);
    const std::vector<quelt_tool::Diagnosis> said = quelt_tool::diagnoseLibraryProblems();
    ASSERT_EQ(said.size(), 1u);
    EXPECT_EQ(said[0].mappings, "bind mount");
    EXPECT_EQ(quelt_tool::runStatus(true), 3);
}

} // namespace
