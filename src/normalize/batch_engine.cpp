#include "normalize/batch_engine.h"

#include <algorithm>
#include <cerrno>
#include <utility>

#include "normalize/engine.h"
#include "normalize/mapping_pipeline.h"

namespace quelt {

std::optional<std::vector<std::string>> normalizedBatch(const std::vector<std::string> &inputs)
{
    // A batch of paths that need no mapping reads nothing, as such a
    // single call does.
    if (std::all_of(inputs.begin(), inputs.end(), bypassesMappings))
        return inputs;
    // One reading of the mount table and the configuration for the whole
    // batch, and one index of the list, so that each path costs a few
    // lookups however many mappings there are.
    CallArena arena;
    const std::optional<MappingList> mappings = mappingsToNormalize(arena);
    if (!mappings)
        return std::nullopt;
    const MappingIndex index(*mappings, arena);
    std::vector<std::string> results;
    results.reserve(inputs.size());
    for (const std::string &input : inputs)
        results.push_back(bypassesMappings(input) ? input : rewriteThroughMappings(index, input));
    return results;
}

} // namespace quelt

std::vector<std::string> _batchPathNormalize(const std::vector<std::string> &inputs)
{
    std::optional<std::vector<std::string>> normalized = quelt::normalizedBatch(inputs);
    if (!normalized)
        throw quelt::MountTableUnread(errno);
    return std::move(*normalized);
}
