// A table from one path text to another; what key and value mean depends on
// the table that holds it.
#ifndef QUELT_MOUNTS_PATH_MAP_H
#define QUELT_MOUNTS_PATH_MAP_H

#include <string>
#include <unordered_map>

using PathMap = std::unordered_map<std::string, std::string>;

#endif
