#include "overlay/value_expansion.h"

#include <algorithm>
#include <string_view>

#include "base/path_text.h"

namespace {

// Replaces every occurrence of reference in text by replacement, building
// the result in spare and swapping it in. The search goes on behind each
// inserted text, so a replacement that holds its own reference is inserted
// once and never expanded again. The result is built in one pass:
// replacing in place would move the rest of the text once per occurrence,
// hours for a line of a million references. False, with text cut to its
// first limit bytes, when the result would be longer than limit: texts
// that name each other grow with the product of their references, and
// are not built past it.
bool replaceAll(std::string &text, const std::string &reference, const std::string &replacement,
                std::string &spare, size_t limit)
{
    size_t position = text.find(reference);
    if (position == std::string::npos)
        return true;
    spare.clear();
    size_t copied = 0;
    bool fits = true;
    do {
        spare.append(text, copied, position - copied);
        if (spare.size() + replacement.size() > limit) {
            fits = false;
            break;
        }
        spare += replacement;
        copied = position + reference.size();
        position = text.find(reference, copied);
    } while (position != std::string::npos);
    if (fits)
        spare.append(text, copied, std::string::npos);
    if (spare.size() > limit) {
        fits = false;
        spare.resize(limit);
    }
    text.swap(spare);
    return fits;
}

} // namespace

namespace quelt {

namespace {

// Where a name comes in the order of replacement: the configuration's own
// variables first, each before those its text may name (PathPre names
// stage and Deploy, stage may name Deploy), then any other in byte order.
int rankOf(const std::string &name)
{
    static const char *const kOrder[] = {"PathPre", "stage", "Deploy"};
    for (int i = 0; i < 3; ++i)
        if (name == kOrder[i])
            return i;
    return 3;
}

} // namespace

References referencesOf(const VariableTable &variables)
{
    std::vector<const VariableTable::value_type *> ordered;
    ordered.reserve(variables.size());
    for (const auto &variable : variables)
        ordered.push_back(&variable);
    std::sort(ordered.begin(), ordered.end(), [](const auto *a, const auto *b) {
        const int rankA = rankOf(a->first), rankB = rankOf(b->first);
        return rankA != rankB ? rankA < rankB : a->first < b->first;
    });
    References references;
    references.reserve(variables.size());
    for (const auto *variable : ordered)
        references.emplace_back("<" + variable->first + ">", &variable->second);
    return references;
}

bool expandVariables(std::string_view value, const References &references, std::string &text,
                     std::string &spare, size_t limit)
{
    if (value.size() > limit) {
        text.assign(value.substr(0, limit));
        return false;
    }
    text.assign(value);
    // Every reference begins with '<': without one there is nothing to do.
    if (value.find('<') == std::string_view::npos)
        return true;
    for (const auto &[reference, replacement] : references)
        if (!replaceAll(text, reference, *replacement, spare, limit))
            return false;
    return true;
}

void splitInto(std::string_view value, std::vector<std::string_view> &items)
{
    items.clear();
    size_t begin = 0;
    for (size_t end = 0; end <= value.size(); ++end) {
        if (end < value.size() && value[end] != ',' && value[end] != ':')
            continue;
        const std::string_view item = trimmedView(value.substr(begin, end - begin));
        if (!item.empty())
            items.push_back(item);
        begin = end + 1;
    }
}

} // namespace quelt

std::string replaceVariables(const std::string &value, const VariableTable &variables)
{
    std::string text;
    std::string spare;
    quelt::expandVariables(value, quelt::referencesOf(variables), text, spare);
    return text;
}

std::vector<std::string> splitValues(const std::string &value)
{
    std::vector<std::string_view> items;
    quelt::splitInto(value, items);
    return std::vector<std::string>(items.begin(), items.end());
}
