// containsDotComponents against the plain reading of its rule: a path has a
// dot component when one of its '/'-separated components is "." or "..",
// except that a lone "." is a name like any other.
#include <cstdint>
#include <string>

#include "fuzz_support.h"
#include "normalize/dot_components.h"

namespace {

bool referenceHasDotComponent(const std::string &path)
{
    if (path == ".")
        return false;
    std::string::size_type begin = 0;
    for (;;) {
        const std::string::size_type end = path.find('/', begin);
        const std::string component =
            path.substr(begin, end == std::string::npos ? std::string::npos : end - begin);
        if (component == "." || component == "..")
            return true;
        if (end == std::string::npos)
            return false;
        begin = end + 1;
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const std::string path(reinterpret_cast<const char *>(data), size);
    quelt_fuzz::require(containsDotComponents(path) == referenceHasDotComponent(path),
                        "containsDotComponents differs from the component-wise reading");
    return 0;
}
