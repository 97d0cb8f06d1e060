#include "normalize/batch_engine.h"

#include "normalize/engine.h"
#include "normalize/mapping_pipeline.h"

std::vector<std::string> _batchPathNormalize(const std::vector<std::string> &inputs)
{
    std::vector<std::string> results;
    results.reserve(inputs.size());
    // One reading of the mount table and the configuration for the whole
    // batch, whatever its paths are, and one index of the list, so that
    // each path costs a few lookups however many mappings there are.
    quelt::CallArena arena;
    const quelt::MappingList mappings = quelt::mappingsToNormalize(arena);
    const quelt::MappingIndex index(mappings, arena);
    for (const std::string &input : inputs) {
        results.push_back(quelt::bypassesMappings(input)
                              ? input
                              : quelt::rewriteThroughMappings(index, input));
    }
    return results;
}
