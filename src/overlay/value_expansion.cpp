#include "overlay/value_expansion.h"

#include <algorithm>

#include "mounts/path_text.h"

namespace {

// Replaces every occurrence of reference in text by replacement. The search
// goes on behind each inserted text, so a replacement that holds its own
// reference is inserted once and never expanded again.
void replaceAll(std::string &text, const std::string &reference,
                const std::string &replacement)
{
    size_t position = 0;
    while ((position = text.find(reference, position)) != std::string::npos) {
        text.replace(position, reference.size(), replacement);
        position += replacement.size();
    }
}

} // namespace

std::string replaceVariables(const std::string &value, const VariableTable &variables)
{
    std::string text = value;
    for (const auto &variable : variables)
        replaceAll(text, "<" + variable.first + ">", variable.second);
    return text;
}

std::vector<std::string> splitValues(const std::string &value)
{
    std::vector<std::string> items;
    if (value.empty())
        return items;
    std::string text = value;
    std::replace(text.begin(), text.end(), ':', ',');
    size_t begin = 0;
    while (begin <= text.size()) {
        size_t end = text.find(',', begin);
        if (end == std::string::npos)
            end = text.size();
        std::string item = trim(text.substr(begin, end - begin));
        if (!item.empty())
            items.push_back(std::move(item));
        begin = end + 1;
    }
    return items;
}
