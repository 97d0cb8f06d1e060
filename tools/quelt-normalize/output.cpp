#include "output.h"

#include <algorithm>

#include "json_text.h"
#include "mapping_members.h"
#include "mapping_text.h"
#include "standard_output.h"
#include "text_cells.h"

namespace quelt_tool {

namespace {

// {"reason":code,"message":text}, for a refusal and for a path kept as it is.
std::string reasonJson(const Refusal &reason)
{
    return "{\"reason\":" + jsonString(reason.code) + ",\"message\":" + jsonString(reason.text) +
           "}";
}

std::string coveredJson(const Explanation &e)
{
    std::string text = "[";
    for (const quelt::CoveringMount &mount : e.covered) {
        if (text.size() > 1)
            text += ",";
        text += "{" + jsonPathMembers("place", &mount.place) + "," +
                jsonPathMembers("mount_point", &mount.point) + ",\"type\":" +
                jsonString(mount.type) + ",\"device\":" + jsonString(mount.device) + "}";
    }
    return text + "]";
}

std::string explanationJson(const Explanation &e)
{
    const std::string kept = e.kept != nullptr ? reasonJson(*e.kept) : "null";
    return "{\"type\":\"path\"," + jsonPathMembers("path", &e.path) + "," +
           jsonPathMembers("result", &e.answer) + ",\"refused\":null,\"kept\":" + kept + "," +
           jsonPathMembers("tmproot", e.tmproot ? &e.underSysroot : nullptr) +
           ",\"mapping\":" + (e.mapping ? mappingJson(*e.mapping) : "null") +
           ",\"covered\":" + coveredJson(e) +
           ",\"var_fold\":" + (e.varAlias.empty() ? "null" : jsonString(e.varAlias)) + "}";
}

std::string explanationText(const Explanation &e)
{
    std::string text = printable(e.path) + "\n";
    if (e.kept != nullptr) {
        text += "  kept:     " + std::string(e.kept->text) + ", left as it is\n";
    } else {
        if (e.tmproot)
            text += "  tmproot:  read as " + printable(e.underSysroot) + "\n";
        for (const quelt::CoveringMount &mount : e.covered)
            text += "  covered:  " + printable(mount.point) + " is covered by a " +
                    (mount.type.empty() ? std::string("mount") : printable(mount.type)) + " (" +
                    mount.device + ")\n";
        if (e.mapping || e.covered.empty())
            text += "  mapping:  " + (e.mapping ? mappingText(*e.mapping) : "none applies") + "\n";
        if (!e.varAlias.empty())
            text += "  var fold: " + e.varAlias + " -> " + e.varAlias.substr(4) + "\n";
    }
    if (e.traced != e.answer)
        text += "  note:     the mounts changed meanwhile; these steps end in " +
                printable(e.traced) + "\n";
    return text + "  result:   " + printable(e.answer);
}

// A refused path with --explain, whether it was to be normalized or
// reversed.
std::string refusedText(const std::string &path, const Refusal &reason)
{
    return printable(path) + "\n  refused:  " + reason.text;
}

const char *placeState(const Place &place)
{
    // holds is tested first, since a holder also exists: reverse() sets it only on a place whose
    // exists is true.
    return place.holds ? "holds it" : (place.exists ? "present" : "absent");
}

std::string placeOrigin(const MappingList &list, const Place &place)
{
    if (!place.mapping)
        return "no mapping gives it";
    // reverse() found this index in list.entries, so list must be the one it was given, with shown
    // in the same order as entries.
    const ShownMapping &shown = list.shown[*place.mapping];
    return "from " + mappingText(shown);
}

std::string reversalText(const MappingList &list, const Reversal &r, bool explain)
{
    std::string text;
    if (!explain) {
        // One line for each path: the place that holds it (empty when it
        // does not exist), then every place in the order the system looks,
        // each after a tab; a tab in a name is written as \x09.
        std::string places;
        for (const Place &place : r.places) {
            places += "\t" + printable(place.stored);
            if (place.holds)
                text = printable(place.stored);
        }
        return text + places;
    }
    text = printable(r.path);
    const Place *holder = nullptr;
    for (const Place &place : r.places) {
        std::string label = placeRole(list, place) + ":";
        label.resize(std::max<size_t>(label.size() + 1, 10), ' ');
        text += "\n  " + label + printable(place.stored) + "  (" + placeState(place) + ")";
        text += "\n            " + placeOrigin(list, place);
        if (place.holds)
            holder = &place;
    }
    return text + "\n  held by:  " +
           (holder != nullptr ? printable(holder->stored) : "none: it does not exist");
}

std::string placeJson(const MappingList &list, const Place &place)
{
    const ShownMapping *shown = place.mapping ? &list.shown[*place.mapping] : nullptr;
    const bool overlay = shown != nullptr && shown->mapping.overlay;
    std::string layer = "null", lower = "null";
    if (overlay && shown->role.upper) {
        layer = "\"upper\"";
    } else if (overlay && shown->role.lower != 0) {
        layer = "\"lower\"";
        lower = std::to_string(shown->role.lower);
    }
    return "{" + jsonPathMembers("stored", &place.stored) +
           ",\"mapping\":" + (shown != nullptr ? mappingJson(*shown) : "null") +
           ",\"layer\":" + layer + ",\"lower\":" + lower +
           ",\"exists\":" + (place.exists ? "true" : "false") +
           ",\"holds\":" + (place.holds ? "true" : "false") + "}";
}

std::string reversalJson(const MappingList &list, const Reversal &r)
{
    std::string places;
    for (const Place &place : r.places)
        places += (places.empty() ? "" : ",") + placeJson(list, place);
    return "{\"type\":\"reverse\"," + jsonPathMembers("path", &r.path) +
           ",\"refused\":" + (r.refused != nullptr ? reasonJson(*r.refused) : "null") +
           ",\"places\":[" + places + "]}";
}

} // namespace

Output::Output(const Options &options) : options_(options)
{
    if (!options_.json)
        return;
    json_.emplace(options_);
    flush();  // a co-process may wait for it before it writes its paths
}

void Output::json(const std::string &object)
{
    json_->record(object);
}

void Output::close()
{
    if (json_)
        json_->close();
}

void Output::line(const std::string &text)
{
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fputc('\n', stdout);
    noteStandardOutput();
}

bool Output::flush()
{
    return flushStandardOutput();
}

void Output::record(const std::string &text)
{
    // NUL-ended records carry any byte; lines must not break.
    const std::string shown = options_.separator == '\0' ? text : printable(text);
    std::fwrite(shown.data(), 1, shown.size(), stdout);
    std::fputc(options_.separator, stdout);
    noteStandardOutput();
}

void Output::result(const std::string &path, const std::string &result)
{
    if (options_.json)
        json("{\"type\":\"path\"," + jsonPathMembers("path", &path) + "," +
             jsonPathMembers("result", &result) + ",\"refused\":null}");
    else
        record(result);
}

void Output::sayRefused(const std::string &where, const std::string &path, const Refusal &reason)
{
    flush();  // keeps the message in its place among the results
    const std::string what = path.empty() ? "an empty path" : printable(path);
    std::fprintf(stderr, "quelt-normalize: %s%srefused %s: %s\n", where.c_str(),
                 where.empty() ? "" : ": ", what.c_str(), reason.text);
}

void Output::refusal(const std::string &where, const std::string &path, const Refusal &reason)
{
    sayRefused(where, path, reason);
    if (options_.json) {
        std::string object = "{\"type\":\"path\"," + jsonPathMembers("path", &path) + "," +
                             jsonPathMembers("result", nullptr) +
                             ",\"refused\":" + reasonJson(reason);
        if (options_.explain)
            object += ",\"kept\":null," + jsonPathMembers("tmproot", nullptr) +
                      ",\"mapping\":null,\"covered\":[],\"var_fold\":null";
        json(object + "}");
    } else if (options_.explain) {
        line(refusedText(path, reason));
    } else {
        record("");
    }
}

void Output::explanation(const Explanation &explanation)
{
    if (options_.json)
        json(explanationJson(explanation));
    else
        line(explanationText(explanation));
}

void Output::reversal(const std::string &where, const MappingList &list, const Reversal &r)
{
    if (r.refused != nullptr)
        sayRefused(where, r.path, *r.refused);
    if (options_.json)
        json(reversalJson(list, r));
    else if (r.refused != nullptr)
        line(options_.explain ? refusedText(r.path, *r.refused) : "");
    else
        line(reversalText(list, r, options_.explain));
}

void Output::missing(const std::vector<Diagnosis> &diagnoses)
{
    if (!options_.json)
        return;
    for (const Diagnosis &d : diagnoses) {
        if (d.mappings.empty())
            continue;  // no mapping left out
        json("{\"type\":\"missing\",\"mappings\":" + jsonString(d.mappings) +
             "," + jsonPathMembers("file", &d.file) + ",\"reason\":" + jsonString(d.reason) +
             ",\"message\":" + jsonString(d.text) + "}");
    }
    flush();
}

void Output::mappings(const MappingList &list)
{
    if (list.empty())
        std::fputs("quelt-normalize: no mappings: no bind mount and no usable overlay "
                   "configuration\n",
                   stderr);
    if (options_.json) {
        for (const ShownMapping &entry : list.shown)
            json(mappingRecord(entry, options_));
        return;
    }
    for (const std::string &row : mappingTable(list, options_))
        line(row);
}

} // namespace quelt_tool
