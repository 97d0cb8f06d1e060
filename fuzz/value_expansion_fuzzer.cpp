// replaceVariables and splitValues against plain references. The input is
// lines: the value first, then pairs of lines, a variable's name and its
// text.
#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "fuzz_support.h"
#include "overlay/value_expansion.h"

namespace {

bool isBlank(char c)
{
    return c == ' ' || c == '\t';
}

// The order names are replaced in: PathPre, stage, Deploy, then the others
// byte for byte.
std::vector<std::pair<std::string, std::string>> inReplacementOrder(const VariableTable &variables)
{
    std::vector<std::pair<std::string, std::string>> ordered;
    for (const char *first : {"PathPre", "stage", "Deploy"}) {
        const auto found = variables.find(first);
        if (found != variables.end())
            ordered.push_back(*found);
    }
    const std::map<std::string, std::string> others(variables.begin(), variables.end());
    for (const auto &variable : others)
        if (variable.first != "PathPre" && variable.first != "stage" && variable.first != "Deploy")
            ordered.push_back(variable);
    return ordered;
}

// One left-to-right pass per name, in that order: a reference is replaced
// where it stands, and the scan goes on behind it in the old text, which
// is where the search resumes behind the inserted text.
std::string referenceReplace(const std::string &value, const VariableTable &variables)
{
    std::string text = value;
    for (const auto &[name, replacement] : inReplacementOrder(variables)) {
        const std::string reference = "<" + name + ">";
        std::string out;
        for (std::string::size_type i = 0; i < text.size();) {
            if (text.compare(i, reference.size(), reference) == 0) {
                out += replacement;
                i += reference.size();
            } else {
                out += text[i++];
            }
        }
        text = out;
    }
    return text;
}

void keepItem(std::string item, std::vector<std::string> &items)
{
    std::string::size_type begin = 0, end = item.size();
    while (begin < end && isBlank(item[begin]))
        ++begin;
    while (end > begin && isBlank(item[end - 1]))
        --end;
    if (end > begin)
        items.push_back(item.substr(begin, end - begin));
}

std::vector<std::string> referenceSplit(const std::string &value)
{
    std::vector<std::string> items;
    std::string item;
    for (char c : value) {
        if (c == ',' || c == ':') {
            keepItem(item, items);
            item.clear();
        } else {
            item += c;
        }
    }
    keepItem(item, items);
    return items;
}

std::string joined(const std::vector<std::string> &items)
{
    std::string text;
    for (const std::string &item : items)
        text += "[" + item + "]";
    return text;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const std::vector<std::string> lines = quelt_fuzz::inputLines(data, size);
    const std::string &value = lines.front();
    VariableTable variables;
    for (std::size_t i = 1; i + 1 < lines.size() && variables.size() < 4; i += 2)
        variables[lines[i]] = lines[i + 1];

    const std::string expanded = replaceVariables(value, variables);
    quelt_fuzz::requireEqual(expanded, referenceReplace(value, variables),
                             "replaceVariables differs from the reference");
    quelt_fuzz::requireEqual(joined(splitValues(expanded)), joined(referenceSplit(expanded)),
                             "splitValues differs from the reference");
    return 0;
}
