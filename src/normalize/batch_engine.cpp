#include "normalize/batch_engine.h"

#include <algorithm>
#include <cerrno>
#include <utility>

#include "normalize/engine.h"
#include "normalize/mapping_pipeline.h"

namespace quelt {

std::optional<std::vector<std::string>> normalizedBatch(const std::vector<std::string> &inputs,
                                                        const TableFiles *files)
{
    // A batch of paths that need no mapping reads nothing, as such a
    // single call does.
    if (std::all_of(inputs.begin(), inputs.end(), bypassesMappings))
        return inputs;
    // One reading of the mount table and the configuration for the whole
    // batch; each path then costs the lookups along it, as a single call
    // does, however many mounts there are.
    CallArena arena;
    const std::optional<MappingLookup> lookup = MappingLookup::read(arena, files);
    if (!lookup)
        return std::nullopt;
    VarAliases aliases(files != nullptr ? files->root : std::string());
    std::vector<std::string> results;
    results.reserve(inputs.size());
    for (const std::string &input : inputs)
        results.push_back(bypassesMappings(input) ? input
                                                  : rewriteThroughLookup(*lookup, input, aliases));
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
