/*
 * Builds one JSON object per mapping, holding either the whole record or just the members that the
 * chosen columns stand for. mappingRecord leaves the whole record to mappingJson when no -o was
 * given; otherwise it asks pickedColumns for an ordered list without repeats and joins what
 * members gives for each column. A column can stand for more than one member, so members returns
 * finished text with its keys, not a bare value. No state is kept between calls.
 */
#include "mapping_members.h"

#include <algorithm>
#include <vector>

#include "json_text.h"
#include "mapping_text.h"

namespace quelt_tool {

namespace {

// The columns whose members make the whole record, in its order.
const Column kWholeRecord[] = {Column::From,        Column::To,     Column::Origin,
                               Column::Section,     Column::SectionPath,
                               Column::MajMin,      Column::FsRoot};
constexpr size_t kDefaultColumns = 6;  // of Options::columns, before those of +LIST

std::string orNull(const std::string &text, bool present)
{
    return present ? jsonString(text) : "null";
}

std::string members(const ShownMapping &shown, Column column)
{
    const quelt::ExplainedMapping &entry = shown.mapping;
    // Only a place of a mount's content has a file system and a root.
    const bool ofMount = !entry.overlay && !entry.kept;
    switch (column) {
    case Column::From:
        return jsonPathMembers("from", &entry.from);
    case Column::To:
        return jsonPathMembers("to", &entry.to);
    case Column::Origin:
        return "\"origin\":" +
               jsonString(entry.overlay ? "overlay" : (entry.kept ? "kept" : "bind-mount"));
    case Column::Section:
        return "\"section\":" + orNull(shown.writtenSection, entry.overlay);
    case Column::SectionPath:
        return "\"section_path\":" + orNull(entry.section, entry.overlay);
    case Column::MajMin:
        return "\"device\":" + orNull(entry.device, ofMount);
    case Column::FsRoot:
        return jsonPathMembers("root", ofMount ? &entry.root : nullptr);
    // An overlay layer found among neither kind of directory has null for both members; the third
    // lower directory gives "layer":"lower","lower":3, and an upper one
    // "layer":"upper","lower":null.
    case Column::Layer: {
        const bool lower = entry.overlay && !shown.role.upper && shown.role.lower != 0;
        const std::string layer = entry.overlay && shown.role.upper ? "\"upper\""
                                  : lower                         ? "\"lower\""
                                                                  : "null";
        return "\"layer\":" + layer +
               ",\"lower\":" + (lower ? std::to_string(shown.role.lower) : "null");
    }
    }
    // Reached only by a value that has no case above: mappingRecord would then write a comma with
    // no member after it, so a new Column needs a case here.
    return {};
}

std::vector<Column> pickedColumns(const Options &options)
{
    std::vector<Column> named(std::begin(kWholeRecord), std::end(kWholeRecord));
    if (!options.columnsAdded)
        named = options.columns;
    else
        named.insert(named.end(), options.columns.begin() + kDefaultColumns,
                     options.columns.end());
    // A member stands once in an object.
    std::vector<Column> picked;
    // The first mention keeps its place: TO,FROM,TO gives TO, FROM.
    for (const Column column : named)
        if (std::find(picked.begin(), picked.end(), column) == picked.end())
            picked.push_back(column);
    return picked;
}

} // namespace

std::string mappingRecord(const ShownMapping &shown, const Options &options)
{
    if (!options.columnsGiven)
        return mappingJson(shown);
    std::string record = "{\"type\":\"mapping\"";
    for (const Column column : pickedColumns(options))
        record += "," + members(shown, column);
    return record + "}";
}

} // namespace quelt_tool
