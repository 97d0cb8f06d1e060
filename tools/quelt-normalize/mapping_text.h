// One mapping with its origin, as text and as JSON, and the mapping list
// as the rows of --table.
#ifndef QUELT_TOOLS_MAPPING_TEXT_H
#define QUELT_TOOLS_MAPPING_TEXT_H

#include <string>
#include <vector>

#include "mapping_list.h"
#include "options.h"

namespace quelt_tool {

// "from -> to  (bind mount of 7:0 [/ostree/deploy/os/var])": the file
// system and its directory that lie at the from-prefix; "(mount point,
// kept as it is)"; or "(overlay section [opt.tools-N], read as
// opt/tools-N)".
std::string mappingText(const ShownMapping &entry);

// {"type":"mapping","from":...,"to":...,"origin":...,"section":...,
//  "section_path":...,"device":...,"root":...}
std::string mappingJson(const ShownMapping &entry);

// The cells of a table, row by row.
using TableCells = std::vector<std::vector<std::string>>;

// A row of cells for each mapping, in the columns of options, each cell
// escaped as the text (or with -r the raw row) needs it.
TableCells mappingCells(const MappingList &list, const Options &options);

// The rows: aligned (findmnt's layout: every cell but the last padded to
// its column's width), or with raw one blank between cells.
std::vector<std::string> tableRows(const TableCells &cells, bool raw);

// The rows of --table in the columns of options, after a header row unless
// -n; aligned, or with -r one blank between cells. None, not even the
// header row, when there is no mapping.
std::vector<std::string> mappingTable(const MappingList &list, const Options &options);

} // namespace quelt_tool

#endif
