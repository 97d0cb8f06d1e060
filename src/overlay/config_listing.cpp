/*
 * Turns a configuration file into line records that own their strings, so that a check can name
 * the line of every problem. The file is read once into an arena that lives only for the call; the
 * variables come from the well-formed lines, and each key-value line is then expanded and split
 * with them.
 */
#include "overlay/config_listing.h"

#include <cerrno>

#include "base/call_arena.h"
#include "overlay/value_expansion.h"

namespace quelt {

namespace {

// Leaves expanded, tooLong and items at their defaults; listConfig fills them for key-value lines.
ListedLine copied(const RawLine &line)
{
    ListedLine listed;
    listed.number = line.number;
    listed.text = std::string(line.text);
    listed.fault = line.fault;
    listed.nul = line.nul;
    listed.header = line.header;
    listed.written = std::string(line.written);
    listed.section = std::string(line.section);
    listed.key = std::string(line.key);
    listed.value = std::string(line.value);
    return listed;
}

} // namespace

ConfigListing listConfig(const std::string &path, SystemStage stage)
{
    ConfigListing listing;
    CallArena arena;
    std::pmr::vector<RawLine> lines(arena.resource());
    RawConfig raw(arena.resource());
    errno = 0;
    listing.opened = readRawLines(path, lines, raw, arena);
    if (!listing.opened) {
        listing.error = errno;
        return listing;
    }
    std::string pathPreRaw;  // only the expanded form is listed
    const VariableTable variables = configVariables(raw, stage, pathPreRaw);
    listing.pathPre = variables.at("PathPre");
    const References references = referencesOf(variables);
    std::string spare;
    std::vector<std::string_view> items;
    listing.lines.reserve(lines.size());
    for (const RawLine &line : lines) {
        ListedLine listed = copied(line);
        if (!line.key.empty() && line.fault == LineFault::None) {
            listed.tooLong = !expandVariables(line.value, references, listed.expanded, spare,
                                              kExpandedValueLimit);
            // The items are views into listed.expanded, so they become strings before listed is
            // moved: moving a short string can relocate its characters. A value cut at the limit
            // is split as well, so its last item may be a fragment.
            splitInto(listed.expanded, items);
            listed.items.assign(items.begin(), items.end());
        }
        listing.lines.push_back(std::move(listed));
    }
    return listing;
}

} // namespace quelt
