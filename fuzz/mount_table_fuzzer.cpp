// The mount table reader against its plain reference (tests/mounts/
// plain_reference.h), which compares every mount with every other: the
// input, up to a line "layers", is written as it is to a mountinfo file and
// parsed by libmount; the lines after it are pairs, an overlay layer and
// the directory that shows it. mountsFromTable must be the plain one, and
// for paths around the merged table's entries and the mount points, with no
// overlay half and with the layers, the answers of the merged table (as the
// tables handed out hold it) and of a single path's lookup (mappingFor)
// must be the plain rule's. The reader's parse of a piece of lines at a
// time must take and refuse what libmount's parse of the whole text takes
// and refuses, and give its records, also over several pieces (the text
// three times over).
#include <libmount/libmount.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "base/libmount_objects.h"
#include "fuzz_support.h"
#include "mounts/mapping_merge.h"
#include "mounts/mount_info_parse.h"
#include "mounts/mount_mappings.h"
#include "mounts/mount_view.h"
#include "normalize/mapping_index.h"
#include "normalize/prefix_rewrite.h"
#include "mounts/mounts_from_table.h"
#include "plain_reference.h"

namespace {

// The plain reference compares every mount with every other, several
// times over: longer tables take long and find nothing new.
constexpr std::size_t kMaxLines = 48;

// The mountinfo file of this process, in a directory of its own.
const std::string &tableFile()
{
    static const std::string file = [] {
        // Static: the clean-up at exit runs after the strings are gone.
        static char pattern[] = "/tmp/quelt-mount-table-fuzz-XXXXXX";
        quelt_fuzz::require(mkdtemp(pattern) != nullptr, "mkdtemp");
        std::atexit([] {
            unlink((std::string(pattern) + "/mountinfo").c_str());
            rmdir(pattern);
        });
        return std::string(pattern) + "/mountinfo";
    }();
    return file;
}

void writeTable(const std::string &text)
{
    FILE *file = std::fopen(tableFile().c_str(), "wb");
    quelt_fuzz::require(file != nullptr, "the mountinfo file cannot be written");
    quelt_fuzz::require(std::fwrite(text.data(), 1, text.size(), file) == text.size(),
                        "the mountinfo file cannot be written");
    std::fclose(file);
}

std::string sorted(const PathMap &table)
{
    std::string text;
    for (const auto &[key, value] : std::map<std::string, std::string>(table.begin(), table.end()))
        text += "\"" + key + "\" -> \"" + value + "\"\n";
    return text;
}

std::string answerOf(std::string_view from, std::string_view to, const std::string &path)
{
    return quelt::appliedMapping(from, to, path);
}

// Paths around the table's entries and mount points: for each, the answer
// of the whole table's lookup and of a single path's must be the rule's.
void compareAnswers(libmnt_table *table, const quelt_test::PlainTable &layers)
{
    quelt::CallArena arena;
    const quelt::MountView view(quelt::recordsOf(table, arena), arena);
    const quelt::TargetMap placed =
        quelt::layerPlaces(view, quelt_test::layerTable(layers, arena), arena);
    const quelt::TargetMap merged = quelt::mergedTable(view, placed, arena);
    for (const std::string &path : quelt_test::pathsAround(quelt_test::plainCopy(merged))) {
        if (path.find("//") != std::string::npos)
            continue;  // the engine reads repeated separators as one first
        const std::optional<MountMapping> plain = quelt_test::plainMappingFor(table, layers, path);
        const std::string expected = plain ? answerOf(plain->first, plain->second, path) : path;
        const std::optional<quelt::Mapping> whole = quelt::longestMatch(merged, path);
        quelt_fuzz::requireEqual(whole ? answerOf(whole->from, whole->to, path) : path, expected,
                                 ("the merged table answers " + path + " against the rule").c_str());
        const std::optional<quelt::Mapping> single = quelt::mappingFor(view, placed, path, arena);
        quelt_fuzz::requireEqual(single ? answerOf(single->from, single->to, path) : path,
                                 expected,
                                 ("a single path's lookup answers " + path + " against the rule")
                                     .c_str());
    }
}

int countBadLine(libmnt_table *table, const char *, int)
{
    ++*static_cast<int *>(mnt_table_get_userdata(table));
    return 1;
}

std::string recordText(const quelt::MountRecords &records)
{
    std::string text;
    for (const quelt::MountRecord &r : records)
        text += std::to_string(r.id) + " " + std::to_string(r.parent) + " " +
                std::to_string(r.device) + " [" + std::string(r.root) + "] [" +
                std::string(r.mountPoint) + "]\n";
    return text;
}

void comparePieces(const std::string &text)
{
    writeTable(text);
    quelt::MountTableHolder table(mnt_new_table());
    quelt_fuzz::require(table != nullptr, "no libmount table");
    int badLines = 0;
    mnt_table_set_userdata(table.get(), &badLines);
    mnt_table_set_parser_errcb(table.get(), countBadLine);
    const bool whole = mnt_table_parse_file(table.get(), tableFile().c_str()) == 0 &&
                       badLines == 0 && !mnt_table_is_empty(table.get());
    quelt::CallArena arena;
    quelt::MountRecords pieces(arena.resource());
    const bool inPieces = quelt::parseMountInfo(text.data(), text.size(), arena, pieces);
    quelt_fuzz::require(whole == inPieces, "the parse in pieces takes what the whole does not");
    if (whole)
        quelt_fuzz::requireEqual(recordText(pieces), recordText(quelt::recordsOf(table.get(), arena)),
                                 "the parse in pieces gives other records");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const std::vector<std::string> lines = quelt_fuzz::inputLines(data, size);
    std::string text;
    std::size_t at = 0;
    for (; at < lines.size() && lines[at] != "layers"; ++at)
        text += lines[at] + "\n";
    if (at > kMaxLines)
        return 0;
    quelt_test::PlainTable layers;
    for (++at; at + 1 < lines.size(); at += 2) {
        quelt_test::PlainTarget layer;
        layer.to = lines[at + 1];
        layer.overlay = true;
        layer.section = "fuzz-N";
        layers[lines[at]] = layer;
    }

    comparePieces(text);
    comparePieces(text + text + text);
    writeTable(text);
    quelt::MountTableHolder table(mnt_new_table());
    quelt_fuzz::require(table != nullptr, "no libmount table");
    if (mnt_table_parse_file(table.get(), tableFile().c_str()) != 0)
        return 0;
    quelt_fuzz::requireEqual(sorted(quelt::mountsFromTable(table.get())),
                             sorted(quelt_test::plainMountsFromTable(table.get())),
                             "mountsFromTable differs from the plain reading");
    compareAnswers(table.get(), {});
    if (!layers.empty())
        compareAnswers(table.get(), layers);
    return 0;
}
