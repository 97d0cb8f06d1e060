/*
 * Turns mappings into output: a readable line, a JSON object, or the rows of a table. Table data
 * goes from mappingCells, which picks and escapes the columns, to tableRows, which measures and
 * joins them; mappingTable puts the header row in front between the two steps. Escaping comes
 * before measuring, so the padding fits the text as printed.
 */
#include "mapping_text.h"

#include <algorithm>
#include <utility>

#include "json_text.h"
#include "text_cells.h"

namespace quelt_tool {

namespace {

const char *originWord(const quelt::ExplainedMapping &entry)
{
    if (entry.overlay)
        return "overlay";
    return entry.kept ? "kept" : "bind-mount";
}

// A member that only some mappings have: the text, or null.
std::string jsonOrNull(const std::string &text, bool present)
{
    return present ? jsonString(text) : "null";
}

// Whether the mapping is a place of a mount's content, which has a file
// system and a root.
bool ofMount(const quelt::ExplainedMapping &entry)
{
    return !entry.overlay && !entry.kept;
}

std::string cell(const ShownMapping &shown, Column column)
{
    const quelt::ExplainedMapping &entry = shown.mapping;
    switch (column) {
    case Column::From:
        return entry.from;
    case Column::To:
        return entry.to;
    case Column::Origin:
        return originWord(entry);
    case Column::Section:
        return entry.overlay ? shown.writtenSection : "";
    case Column::MajMin:
        return entry.device;
    case Column::FsRoot:
        return entry.root;
    case Column::SectionPath:
        return entry.overlay ? entry.section : "";
    case Column::Layer:
        // No test for an overlay is needed: readMappingList sets a role for overlay entries only,
        // and the others keep the default, which gives an empty cell.
        if (shown.role.upper)
            return "upper";
        return shown.role.lower != 0 ? "lower:" + std::to_string(shown.role.lower) : "";
    }
    return {};
}

// Cells of one row joined: with one blank, or padded to the widths but the
// last (findmnt's layout).
std::string row(const std::vector<std::string> &cells, const std::vector<size_t> &widths)
{
    std::string text;
    for (size_t i = 0; i < cells.size(); ++i) {
        if (i > 0)
            text += ' ';
        text += cells[i];
        // Empty widths mean raw joining. With widths 5 and 3, the cells /a and /bc give /a, three
        // blanks of padding, the one separating blank, then /bc. The min keeps the unsigned
        // subtraction from wrapping if a cell is wider than its width.
        if (!widths.empty() && i + 1 < cells.size())
            text.append(widths[i] - std::min(widths[i], cells[i].size()), ' ');
    }
    return text;
}

} // namespace

std::string mappingText(const ShownMapping &shown)
{
    const quelt::ExplainedMapping &entry = shown.mapping;
    std::string origin = "bind mount of " + entry.device + " [" + printable(entry.root) + "]";
    if (entry.kept) {
        origin = "mount point, kept as it is";
    } else if (entry.overlay) {
        origin = "overlay section [" + printable(shown.writtenSection) + "]";
        // readMappingList starts writtenSection as a copy of entry.section and replaces it only
        // when the section has a header, so the second name appears only where the two differ.
        if (shown.writtenSection != entry.section)
            origin += ", read as " + printable(entry.section);
    }
    return printable(entry.from) + " -> " + printable(entry.to) + "  (" + origin + ")";
}

// The members and their order match kWholeRecord in mapping_members.cpp, which rebuilds this
// record for -o; a change to one belongs in the other.
std::string mappingJson(const ShownMapping &shown)
{
    const quelt::ExplainedMapping &entry = shown.mapping;
    return "{\"type\":\"mapping\"," + jsonPathMembers("from", &entry.from) + "," +
           jsonPathMembers("to", &entry.to) +
           ",\"origin\":" + jsonString(originWord(entry)) + ",\"section\":" +
           (entry.overlay ? jsonString(shown.writtenSection) : "null") + ",\"section_path\":" +
           (entry.overlay ? jsonString(entry.section) : "null") +
           ",\"device\":" + jsonOrNull(entry.device, ofMount(entry)) +
           "," + jsonPathMembers("root", ofMount(entry) ? &entry.root : nullptr) + "}";
}

TableCells mappingCells(const MappingList &list, const Options &options)
{
    TableCells cells;
    for (const ShownMapping &entry : list.shown) {
        cells.emplace_back();
        for (const Column column : options.columns) {
            const std::string text = cell(entry, column);
            cells.back().push_back(options.raw ? rawCell(text) : printable(text));
        }
    }
    return cells;
}

std::vector<std::string> tableRows(const TableCells &cells, bool raw)
{
    std::vector<size_t> widths;
    if (!raw) {
        for (const std::vector<std::string> &r : cells) {
            // Rows may differ in length: the list of widths grows to the longest row, and new
            // places start at 0.
            widths.resize(std::max(widths.size(), r.size()), 0);
            for (size_t i = 0; i < r.size(); ++i)
                widths[i] = std::max(widths[i], r[i].size());
        }
    }
    std::vector<std::string> rows;
    for (const std::vector<std::string> &r : cells) {
        // In a row of blanks alone find_last_not_of gives npos, and npos + 1 wraps to 0, so the
        // erase below empties the whole row.
        rows.push_back(row(r, widths));
        // An empty last cell leaves trailing blanks in an aligned row.
        if (!raw)
            rows.back().erase(rows.back().find_last_not_of(' ') + 1);
    }
    return rows;
}

std::vector<std::string> mappingTable(const MappingList &list, const Options &options)
{
    if (list.empty())
        return {};
    TableCells cells;
    if (!options.noHeadings) {
        cells.emplace_back();
        for (const Column column : options.columns)
            cells.back().push_back(columnName(column));
    }
    // The vector that mappingCells returns lives until the loop ends, so its rows can be moved out
    // instead of copied.
    for (std::vector<std::string> &r : mappingCells(list, options))
        cells.push_back(std::move(r));
    return tableRows(cells, options.raw);
}

} // namespace quelt_tool
