// The mapping records of --table --json with -o: the members of the
// columns it names, as findmnt's -J -o gives the columns named.
#ifndef QUELT_TOOLS_MAPPING_MEMBERS_H
#define QUELT_TOOLS_MAPPING_MEMBERS_H

#include <string>

#include "mapping_list.h"
#include "options.h"

namespace quelt_tool {

// The record of the mapping: without -o the whole record (mappingJson);
// with -o "type", then the members of each column in the order named
// (FROM: from and from_bytes, TO: to and to_bytes, ORIGIN: origin,
// SECTION: section, SECTION-PATH: section_path, MAJ:MIN: device, FSROOT:
// root and root_bytes, LAYER: layer and lower), each once; with -o +LIST
// the whole record's members, then those of LIST.
std::string mappingRecord(const ShownMapping &shown, const Options &options);

} // namespace quelt_tool

#endif
