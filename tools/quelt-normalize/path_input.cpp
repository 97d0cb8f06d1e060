#include "path_input.h"

#include <utility>

namespace quelt_tool {

namespace {

constexpr size_t kBatchSize = 1000;

} // namespace

PathInput::PathInput(std::vector<std::string> paths) : arguments_(std::move(paths)) {}

PathInput::PathInput(std::istream &in, char separator) : in_(&in), separator_(separator) {}

bool PathInput::next(std::vector<std::string> &batch)
{
    batch.clear();
    if (in_ == nullptr) {
        batch.swap(arguments_);
        return !batch.empty();
    }
    std::string path;
    while (batch.size() < kBatchSize && std::getline(*in_, path, separator_))
        batch.push_back(std::move(path));
    return !batch.empty();
}

std::string PathInput::where(size_t number) const
{
    if (in_ == nullptr)
        return {};
    return (separator_ == '\n' ? "line " : "path ") + std::to_string(number);
}

} // namespace quelt_tool
