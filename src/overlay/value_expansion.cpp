#include "overlay/value_expansion.h"

#include <algorithm>

#include "mounts/path_text.h"

namespace {

// Replaces every occurrence of reference in text by replacement. The search
// goes on behind each inserted text, so a replacement that holds its own
// reference is inserted once and never expanded again. The result is built
// in one pass: replacing in place would move the rest of the text once per
// occurrence, hours for a line of a million references.
std::string replaceAll(const std::string &text, const std::string &reference,
                       const std::string &replacement)
{
    size_t position = text.find(reference);
    if (position == std::string::npos)
        return text;
    std::string result;
    size_t copied = 0;
    do {
        result.append(text, copied, position - copied);
        result += replacement;
        copied = position + reference.size();
        position = text.find(reference, copied);
    } while (position != std::string::npos);
    result.append(text, copied, std::string::npos);
    return result;
}

} // namespace

std::string replaceVariables(const std::string &value, const VariableTable &variables)
{
    std::string text = value;
    for (const auto &variable : variables)
        text = replaceAll(text, "<" + variable.first + ">", variable.second);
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
