#include "check.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "normalize/mapping_trace.h"
#include "config_sections.h"
#include "overlay_mounts.h"
#include "text_cells.h"

namespace quelt_tool {

namespace {

using quelt::ListedLine;
using quelt::LineFault;

struct Problem {
    size_t line;  // 0: the file as a whole
    std::string text;
};

struct Check {
    std::vector<Problem> problems;
    std::map<std::string, ConfigSection> sections;  // by the name the library reads

    void add(size_t line, std::string text) { problems.push_back({line, std::move(text)}); }
};

std::string quoted(const std::string &text)
{
    return "'" + printable(text) + "'";
}

// Why the reader cannot take the line, in words.
std::string faultText(const ListedLine &line)
{
    std::string text;
    switch (line.fault) {
    case LineFault::EmptySectionName:
        text = "a section header with an empty name";
        break;
    case LineFault::NoSection:
        text = "a key-value line before any section header";
        break;
    case LineFault::NoEquals:
        text = line.text.find('[') != std::string::npos && line.text.find(']') == std::string::npos
                   ? "a '[' without its ']', or a line without '='"
                   : "a line without '=' that is no section header";
        break;
    case LineFault::EmptyKey:
        text = "a key-value line without a key before its '='";
        break;
    case LineFault::None:
        break;
    }
    if (!line.text.empty() && line.text.back() == '\r')
        text += " (it ends in a carriage return: the file has CR LF line ends)";
    if (line.number == 1 && line.text.rfind("\xef\xbb\xbf", 0) == 0)
        text += " (it begins with a UTF-8 byte order mark, which the library reads as part "
                "of the line)";
    return text;
}

void readLines(const quelt::ConfigListing &listing, Check &check)
{
    bool first = true;
    for (const ListedLine &line : listing.lines) {
        if (line.fault == LineFault::None)
            continue;
        // The library reads no further and applies no overlay mapping.
        check.add(line.number, faultText(line) + (first ? "; the library stops here" : ""));
        first = false;
    }
    check.sections = configSections(listing);
}

// Why the expansion left the reference "<name>" in a value.
std::string leftReference(const std::string &reference)
{
    for (const char *known : {"<stage>", "<Deploy>", "<PathPre>"}) {
        if (reference == known)
            return reference + " stays in the value as it is: the variables refer to each "
                               "other, and a reference is expanded once";
    }
    return reference + " is no variable (there are <stage>, <Deploy> and <PathPre>); it "
                       "stays in the value as it is";
}

// A "<name>" that the expansion left: no variable of the reader, or one
// that the variables brought in again.
void checkReferences(const ListedLine &line, Check &check)
{
    size_t open = line.expanded.find('<');
    while (open != std::string::npos) {
        const size_t close = line.expanded.find_first_of("<>", open + 1);
        if (close == std::string::npos)
            break;
        if (line.expanded[close] == '>' && close > open + 1)
            check.add(line.number, line.key + ": " + leftReference(line.expanded.substr(
                                                         open, close - open + 1)));
        open = line.expanded[close] == '<' ? close : line.expanded.find('<', close + 1);
    }
}

void checkValues(const quelt::ConfigListing &listing, Check &check)
{
    for (const ListedLine &line : listing.lines) {
        if (line.fault != LineFault::None || line.key.empty())
            continue;
        if (!line.value.empty() && line.expanded.empty())
            check.add(line.number, line.key + ": the value expands to nothing");
        else if (!line.expanded.empty() && line.items.empty())
            check.add(line.number, line.key + ": the value holds separators only");
        checkReferences(line, check);
    }
}

// As the overlay half takes directories, and as mount options may name them.
std::vector<std::string> withoutTrailingSlashes(std::vector<std::string> dirs)
{
    for (std::string &dir : dirs)
        dir = quelt::configuredDir(dir);
    return dirs;
}

// Whether dir has an empty, "." or ".." component before its trailing
// slashes: the library takes a directory as written, while the paths it
// maps never have one.
bool oddlyWritten(const std::string &dir)
{
    const std::string plain = quelt::configuredDir(dir);
    for (size_t start = 1; start <= plain.size();) {
        const size_t end = std::min(plain.find('/', start), plain.size());
        const std::string component = plain.substr(start, end - start);
        if (component.empty() || component == "." || component == "..")
            return plain != "/";
        start = end + 1;
    }
    return false;
}

// A directory that the section names: absolute, written plainly, and there.
void checkDirectory(const ListedLine &line, const std::string &dir, Check &check)
{
    struct stat status {};
    if (!dir.empty() && dir.front() == '/' && oddlyWritten(dir))
        check.add(line.number,
                  line.key + ": " + quoted(dir) + " has an empty, '.' or '..' component; " +
                      (line.key == "MergeDir"
                           ? "the library takes it as written, and so do its answers"
                           : "the library takes it as written, so no path written plainly maps through it"));
    if (dir.empty() || dir.front() != '/')
        check.add(line.number, line.key + ": " + quoted(dir) + " is a relative directory");
    else if (stat(dir.c_str(), &status) != 0)
        check.add(line.number, line.key + ": " + quoted(dir) + ": " + std::strerror(errno));
    else if (!S_ISDIR(status.st_mode))
        check.add(line.number, line.key + ": " + quoted(dir) + " is no directory");
}

std::string joined(const std::vector<std::string> &items)
{
    std::string text;
    for (const std::string &item : items)
        text += (text.empty() ? "" : ":") + item;
    return text;
}

// The section against the overlay mounted at its MergeDir.
void checkMount(const ConfigSection &section, const ListedLine &mergeLine, const std::string &mergeDir,
                const LiveMounts &mounts, Check &check)
{
    const MountAt mount = mounts.at(mergeDir);
    if (!mount.found || mount.type != "overlay") {
        check.add(mergeLine.number,
                  "MergeDir: no overlay is mounted at " + quoted(mergeDir) +
                      (mount.found ? " (a " + mount.type + " mount is)" : ""));
        return;
    }
    const auto lower = section.keys.find("LowerDir");
    const std::vector<std::string> configured =
        lower != section.keys.end() ? lower->second->items : std::vector<std::string>();
    if (withoutTrailingSlashes(configured) != withoutTrailingSlashes(mount.lower))
        check.add(lower != section.keys.end() ? lower->second->number : section.header,
                  "LowerDir " + quoted(joined(configured)) + ", but the overlay at " +
                      quoted(mergeDir) + " has lowerdir=" + printable(joined(mount.lower)));
    const auto upper = section.keys.find("UpperDir");
    const std::string upperDir =
        upper != section.keys.end() ? joined(upper->second->items) : std::string();
    if (quelt::configuredDir(upperDir) != quelt::configuredDir(mount.upper))
        check.add(upper != section.keys.end() ? upper->second->number : section.header,
                  "UpperDir " + quoted(upperDir) + ", but the overlay at " + quoted(mergeDir) +
                      " has " + (mount.upper.empty() ? "no upperdir" : "upperdir=" +
                                                                        printable(mount.upper)));
}

void checkSection(const ConfigSection &section, const LiveMounts &mounts, Check &check)
{
    const auto merge = section.keys.find("MergeDir");
    if (merge == section.keys.end() || merge->second->items.empty()) {
        check.add(section.header, "[" + printable(section.written) +
                                      "] has no MergeDir: its layers are not applied");
        return;
    }
    for (const char *key : {"LowerDir", "UpperDir"}) {
        const auto line = section.keys.find(key);
        if (line != section.keys.end())
            for (const std::string &dir : line->second->items)
                checkDirectory(*line->second, dir, check);
    }
    const std::string &mergeDir = merge->second->items.front();
    const size_t before = check.problems.size();
    checkDirectory(*merge->second, mergeDir, check);
    if (check.problems.size() == before)  // nothing can be mounted where nothing is
        checkMount(section, *merge->second, mergeDir, mounts, check);
}

// [General], [Overlay], Mode and the sections it selects.
void checkStructure(Check &check)
{
    for (const char *required : {"General", "Overlay"}) {
        if (check.sections.count(required) == 0 || check.sections[required].header == 0)
            check.add(0, std::string("no [") + required + "] section");
    }
    const auto general = check.sections.find("General");
    if (general == check.sections.end() || general->second.header == 0)
        return;
    const auto mode = general->second.keys.find("Mode");
    if (mode == general->second.keys.end() || mode->second->items.empty()) {
        check.add(mode == general->second.keys.end() ? general->second.header : mode->second->number,
                  "[General] has no Mode, or an empty one: no overlay mapping is applied");
        return;
    }
    const std::string &chosen = mode->second->items.front();
    const std::string suffix = chosen == "normal" ? "-N" : "-M";
    const LiveMounts mounts;
    bool any = false;
    for (const auto &[name, section] : check.sections) {
        if (name.size() < suffix.size() || name.compare(name.size() - suffix.size(),
                                                        suffix.size(), suffix) != 0)
            continue;
        any = true;
        checkSection(section, mounts, check);
    }
    if (!any)
        check.add(mode->second->number, "Mode " + quoted(chosen) +
                                            " selects the sections whose names end in " + suffix +
                                            ", and there is none");
}

} // namespace

int runCheck(const Options &options)
{
    const std::string file = options.paths.empty() ? quelt::overlayConfigPath() : options.paths[0];
    const std::string shown = printable(file);
    struct stat status {};
    const quelt::ConfigListing listing = quelt::listOverlayConfig(file);
    if (!listing.opened || (stat(file.c_str(), &status) == 0 && S_ISDIR(status.st_mode))) {
        std::printf("%s: %s\n", shown.c_str(), std::strerror(listing.opened ? EISDIR : listing.error));
        return 3;
    }
    Check check;
    readLines(listing, check);
    checkValues(listing, check);
    checkStructure(check);
    std::stable_sort(check.problems.begin(), check.problems.end(),
                     [](const Problem &a, const Problem &b) { return a.line < b.line; });
    for (const Problem &problem : check.problems) {
        if (problem.line == 0)
            std::printf("%s: %s\n", shown.c_str(), problem.text.c_str());
        else
            std::printf("%s:%zu: %s\n", shown.c_str(), problem.line, problem.text.c_str());
    }
    if (check.problems.empty())
        std::printf("%s: no problem found\n", shown.c_str());
    return check.problems.empty() ? 0 : 1;
}

} // namespace quelt_tool
