// The mount table reader against its plain reference (tests/mounts/
// plain_reference.h), which compares every mount with every other: the
// input, up to a line "layers", is written as it is to a mountinfo file and
// parsed by libmount; the lines after it are pairs, an overlay layer and
// the directory that shows it. mountsFromTable must be the plain one, and
// so must the merged table with its origins, assembled as the live one is
// (mountMappingsOf, then mergedTable), with no overlay half and with the
// layers; and for paths around its entries, the table of one path
// (mountMappingsFor) must hold the entries that begin the path. The
// reader's parse of a piece of lines at a time must take and refuse what
// libmount's parse of the whole text takes and refuses, and give its
// records, also over several pieces (the text three times over).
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

void compareMergedTables(libmnt_table *table, const quelt_test::PlainTable &layers)
{
    quelt::CallArena arena;
    const quelt::TargetMap layerMap = quelt_test::layerTable(layers, arena);
    const quelt::MountMappings mappings = quelt::mountMappingsOf(table, arena);
    const quelt_test::PlainTable whole = quelt_test::plainMergedTable(table, layers);
    quelt_fuzz::requireEqual(
        quelt_test::describe(quelt_test::plainCopy(quelt::mergedTable(mappings, layerMap, arena))),
        quelt_test::describe(whole), "the merged table differs from the plain one");
    // A single path's table: the mounts on its way alone.
    const quelt::MountRecords records = quelt::recordsOf(table, arena);
    for (const std::string &path : quelt_test::pathsAround(whole)) {
        const quelt::TargetMap onePath =
            quelt::mergedTable(quelt::mountMappingsFor(records, path, arena), layerMap, arena);
        quelt_fuzz::requireEqual(
            quelt_test::describe(quelt_test::entriesBeginning(quelt_test::plainCopy(onePath), path)),
            quelt_test::describe(quelt_test::entriesBeginning(whole, path)),
            "a single path's table differs from the whole one");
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
    compareMergedTables(table.get(), {});
    if (!layers.empty())
        compareMergedTables(table.get(), layers);
    return 0;
}
