// mountinfo parsed by libmount a piece of a few lines at a time gives the
// records that the text parsed whole gives, and refuses what it refuses.
#include <gtest/gtest.h>

#include <sys/sysmacros.h>

#include <string>
#include <vector>

#include "record_lines.h"
#include "mount_sandbox.h"
#include "base/libmount_objects.h"
#include "mounts/mount_info_parse.h"

namespace {

using Lines = std::vector<std::string>;

using quelt_test::recordLines;

// Mounts of every form mountinfo writes, over several pieces: optional
// fields, escaped bytes, a root far beyond PATH_MAX, a removed source.
std::string varied(unsigned lines)
{
    std::string text = "20 1 7:3 / / rw - ext4 /dev/vda3 rw\n";
    for (unsigned i = 1; i < lines; ++i) {
        const std::string n = std::to_string(i);
        const std::string id = std::to_string(20 + i);
        switch (i % 5) {
        case 0:
            text += id + " 20 7:3 /d" + n + " /m/d" + n + " rw,relatime shared:" + n +
                    " master:1 - ext4 /dev/vda3 rw\n";
            break;
        case 1:
            text += id + " 20 0:" + n + " / /m/with\\040blank\\011" + n + " rw - tmpfs tmp\\134fs rw\n";
            break;
        case 2:
            text += id + " 20 7:3 /" + std::string(5000, 'r') + " /m/long" + n +
                    " rw - ext4 /dev/vda3 rw\n";
            break;
        case 3:
            text += id + " 20 7:3 //deleted /m/gone" + n + " rw - ext4 /dev/vda3 rw\n";
            break;
        default:
            text += id + " 21 8:1 /sub/" + n + " /m/sub\\012" + n + " ro - xfs /dev/sda1 rw\n";
            break;
        }
    }
    return text;
}

class MountInfoParseTest : public testing::Test {
protected:
    // The records of text parsed whole by libmount, from a file.
    Lines parsedWhole(const std::string &text)
    {
        const std::string path = dir.path("mountinfo");
        quelt_test::TempDir::writeFile(path, text);
        quelt::MountTableHolder table(mnt_new_table());
        if (!table || mnt_table_parse_file(table.get(), path.c_str()) != 0)
            return {"unparsed"};
        quelt::CallArena arena;
        return recordLines(quelt::recordsOf(table.get(), arena));
    }

    quelt_test::TempDir dir;  // a temporary directory; nothing is mounted
};

TEST_F(MountInfoParseTest, PiecesGiveTheRecordsOfTheWholeText)
{
    for (const unsigned lines : {1u, 63u, 64u, 65u, 300u}) {
        SCOPED_TRACE(lines);
        const std::string text = varied(lines);
        quelt::CallArena arena;
        quelt::MountRecords records(arena.resource());
        ASSERT_TRUE(quelt::parseMountInfo(text.data(), text.size(), arena, records));
        EXPECT_EQ(recordLines(records), parsedWhole(text));
        EXPECT_EQ(records.size(), lines);
    }
}

// A line that is no mount, in any piece, refuses the whole text.
TEST_F(MountInfoParseTest, ALineThatIsNoMountInAnyPieceRefusesTheText)
{
    for (const unsigned at : {0u, 64u, 200u}) {
        SCOPED_TRACE(at);
        std::string text;
        const std::string good = varied(300);
        std::size_t line = 0, begin = 0;
        for (std::size_t end; (end = good.find('\n', begin)) != std::string::npos; begin = end + 1)
            text += (line++ == at ? std::string("garbage") : good.substr(begin, end - begin)) + "\n";
        quelt::CallArena arena;
        quelt::MountRecords records(arena.resource());
        EXPECT_FALSE(quelt::parseMountInfo(text.data(), text.size(), arena, records));
    }
}

} // namespace
