// An ordered list of MountMappings as the engine takes it: copies of its
// texts in an arena of its own, walked or indexed.
#ifndef QUELT_TEST_MAPPING_VIEWS_H
#define QUELT_TEST_MAPPING_VIEWS_H

#include <vector>

#include "base/call_arena.h"
#include "base/path_tables.h"
#include "normalize/mapping_index.h"

namespace quelt_test {

class MappingViews {
public:
    explicit MappingViews(const std::vector<MountMapping> &mappings) : list_(arena_.resource())
    {
        for (const auto &[from, to] : mappings)
            list_.push_back(quelt::Mapping{arena_.copy(from), arena_.copy(to), {}});
    }
    MappingViews(const MappingViews &) = delete;
    MappingViews &operator=(const MappingViews &) = delete;

    const quelt::MappingList &list() const { return list_; }
    quelt::MappingIndex walked() const { return quelt::MappingIndex(list_); }
    quelt::MappingIndex indexed() { return quelt::MappingIndex(list_, arena_); }

private:
    quelt::CallArena arena_;
    quelt::MappingList list_;
};

} // namespace quelt_test

#endif
