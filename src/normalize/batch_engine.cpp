#include "normalize/batch_engine.h"

#include "mounts/mapping_order.h"
#include "normalize/engine.h"

std::vector<std::string> _batchPathNormalize(const std::vector<std::string> &inputs)
{
    std::vector<std::string> results;
    results.reserve(inputs.size());
    // One reading of the mount table and the configuration for the whole
    // batch, whatever its paths are.
    const std::vector<MountMapping> mappings = sortedMappings();
    for (const std::string &input : inputs) {
        results.push_back(quelt::bypassesMappings(input)
                              ? input
                              : quelt::rewriteThroughMappings(mappings, input));
    }
    return results;
}
