#include "output.h"

#include <algorithm>

#include "json_text.h"
#include "path_checks.h"

namespace quelt_tool {

namespace {

std::string originText(const quelt::ExplainedMapping &entry)
{
    return entry.overlay ? "overlay section " + entry.section : "bind mount";
}

std::string mappingText(const quelt::ExplainedMapping &entry, size_t width)
{
    std::string from = entry.from;
    from.resize(std::max(width, from.size()), ' ');
    return from + " -> " + entry.to + "  (" + originText(entry) + ")";
}

std::string jsonOrNull(const std::string *text)
{
    return text != nullptr ? jsonString(*text) : "null";
}

std::string mappingJson(const quelt::ExplainedMapping &entry)
{
    return "{\"from\":" + jsonString(entry.from) +
           ",\"to\":" + jsonString(entry.to) + ",\"origin\":" +
           (entry.overlay ? "\"overlay\"" : "\"bind mount\"") +
           ",\"section\":" + jsonOrNull(entry.overlay ? &entry.section : nullptr) +
           "}";
}

std::string explanationJson(const Explanation &e)
{
    const std::string kept = e.kept != nullptr ? e.kept : "";
    return "{\"path\":" + jsonString(e.path) + ",\"result\":" + jsonString(e.answer) +
           ",\"kept\":" + jsonOrNull(e.kept != nullptr ? &kept : nullptr) +
           ",\"tmproot\":" + jsonOrNull(e.tmproot ? &e.underSysroot : nullptr) +
           ",\"mapping\":" + (e.mapping ? mappingJson(*e.mapping) : "null") +
           ",\"var_fold\":" + jsonOrNull(e.varAlias.empty() ? nullptr : &e.varAlias) + "}";
}

std::string explanationText(const Explanation &e)
{
    std::string text = e.path + "\n";
    if (e.kept != nullptr) {
        text += "  kept:     " + std::string(e.kept) + ", left as it is\n";
    } else {
        if (e.tmproot)
            text += "  tmproot:  read as " + e.underSysroot + "\n";
        text += "  mapping:  " + (e.mapping ? mappingText(*e.mapping, 0) : "none applies") + "\n";
        if (!e.varAlias.empty())
            text += "  var fold: " + e.varAlias + " -> " + e.varAlias.substr(4) + "\n";
    }
    if (e.traced != e.answer)
        text += "  note:     the mounts changed meanwhile; these steps end in " + e.traced + "\n";
    return text + "  result:   " + e.answer;
}

} // namespace

Output::Output(const Options &options) : json_(options.json), separator_(options.separator) {}

void Output::line(const std::string &text)
{
    std::fwrite(text.data(), 1, text.size(), out_);
    std::fputc('\n', out_);
}

void Output::result(const std::string &path, const std::string &result)
{
    if (json_) {
        line("{\"path\":" + jsonString(path) + ",\"result\":" + jsonString(result) + "}");
        return;
    }
    std::fwrite(result.data(), 1, result.size(), out_);
    std::fputc(separator_, out_);
}

void Output::refusal(const std::string &where, const std::string &path, const char *reason)
{
    std::fflush(out_);  // keeps the message in its place among the results
    const std::string what = path.empty() ? "an empty path" : printable(path);
    std::fprintf(stderr, "quelt-normalize: %s%srefused %s: %s\n", where.c_str(),
                 where.empty() ? "" : ": ", what.c_str(), reason);
    if (json_)
        line("{\"path\":" + jsonString(path) + ",\"refused\":" + jsonString(reason) + "}");
}

void Output::explanation(const Explanation &explanation)
{
    line(json_ ? explanationJson(explanation) : explanationText(explanation));
}

void Output::mappings(const MappingList &list)
{
    if (json_) {
        for (const quelt::ExplainedMapping &entry : list)
            line(mappingJson(entry));
        return;
    }
    if (list.empty())
        line("(no mappings: no bind mount and no usable overlay configuration)");
    size_t width = 0;
    for (const quelt::ExplainedMapping &entry : list)
        width = std::max(width, entry.from.size());
    for (const quelt::ExplainedMapping &entry : list)
        line(mappingText(entry, width));
}

} // namespace quelt_tool
