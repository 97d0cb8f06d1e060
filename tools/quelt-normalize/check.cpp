/*
 * Reads a configuration file through quelt::listOverlayConfig and turns what it finds into a list
 * of problems and an exit status. runCheck passes one listing and one Check through a series of
 * passes: the first look at single lines and the values on them, the last at the sections that
 * Mode selects, their directories and the overlays mounted there. The passes share state in the
 * Check, so readLines and checkVariables have to run before checkStructure. The passes print
 * nothing; runCheck sorts the problems and hands them to the writers of check_report.h once all
 * passes are done.
 */
#include "check.h"

#include <strings.h>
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
#include "check_report.h"
#include "config_sections.h"
#include "overlay_mounts.h"
#include "text_cells.h"

namespace quelt_tool {

namespace {

using quelt::ListedLine;
using quelt::LineFault;

// The state that the passes of one run share. readLines fills sections, checkVariables fills
// slashEnded, and checkStructure and what it calls read both; each pass may add problems.
struct Check {
    // In the order the passes found them until runCheck sorts them by line.
    std::vector<Problem> problems;
    std::map<std::string, ConfigSection> sections;  // by the name the library reads
    // The values of the variables that end in '/', reported where they
    // are set.
    std::vector<std::string> slashEnded;

    void add(size_t line, std::string text, Severity severity = Severity::Error)
    {
        // The empty last member says that the problem is in the file checked. runCheck takes a
        // problem with a file name as a sign that something could not be read and answers 3, so
        // nothing added here leads to that status.
        problems.push_back({line, severity, std::move(text), {}});
    }
    void warn(size_t line, std::string text) { add(line, std::move(text), Severity::Warning); }
};

// For text that comes from the configuration or from the command line: it goes through printable
// before it becomes part of a message.
std::string quoted(const std::string &text)
{
    return "'" + printable(text) + "'";
}

// Why the reader cannot take the line, in words.
std::string faultText(const ListedLine &line)
{
    std::string text;
    // None leaves the text empty; readLines asks only about lines that have a fault, so no problem
    // is written without a reason.
    switch (line.fault) {
    case LineFault::EmptySectionName:
        text = "a section header with an empty name";
        break;
    case LineFault::NoSection:
        text = "a key-value line before any section header";
        break;
    case LineFault::NoEquals:
        // The reader reports one fault for both cases, so the line itself decides the wording:
        // "[General" has a '[' and no ']' and gets the first text, "General" gets the second.
        text = line.text.find('[') != std::string::npos && line.text.find(']') == std::string::npos
                   ? "a '[' without its ']', or a line without '='"
                   : "a line without '=' that is not a section header";
        break;
    case LineFault::EmptyKey:
        text = "a key-value line without a key before its '='";
        break;
    case LineFault::None:
        break;
    }
    // The two remarks below are added to the reason and do not replace it, as the carriage return
    // or the mark may be what made the reader refuse a line that looks right in an editor.
    if (!line.text.empty() && line.text.back() == '\r')
        text += " (it ends in a carriage return: the file has CR LF line ends)";
    if (line.number == 1 && line.text.rfind("\xef\xbb\xbf", 0) == 0)
        text += " (it begins with a UTF-8 byte order mark, which the library reads as part "
                "of the line)";
    return text;
}

// A file whose first line ends in a carriage return has CR LF line ends:
// the library reads none of its lines, and one message says it all.
bool crLfFile(const quelt::ConfigListing &listing)
{
    // The tests for emptiness come first because front() and back() are undefined on an empty
    // container. Only the first line counts: a carriage return on a later line alone is left to
    // faultText, if that line has a fault.
    return !listing.lines.empty() && !listing.lines.front().text.empty() &&
           listing.lines.front().text.back() == '\r';
}

// Each line with a fault becomes one parse error, which alone makes the run end in 1. The later
// passes skip these lines, so none of them is reported for its key or value as well.
void readLines(const quelt::ConfigListing &listing, Check &check)
{
    for (const ListedLine &line : listing.lines) {
        if (line.fault != LineFault::None)
            check.add(line.number, faultText(line), Severity::ParseError);
    }
    check.sections = configSections(listing);
}

// The keys the library reads, by section; any other section lists layers.
const std::vector<std::string> &knownKeys(const std::string &section)
{
    // Static because the function returns a reference, which has to stay valid after the call.
    static const std::vector<std::string> general{"Deploy", "Mode"};
    static const std::vector<std::string> overlay{"StageSystem", "StageInitrd", "PathPre"};
    static const std::vector<std::string> layers{"LowerDir", "UpperDir", "MergeDir"};
    return section == "General" ? general : section == "Overlay" ? overlay : layers;
}

bool sameLetters(const std::string &a, const std::string &b)
{
    // The sizes are compared first, since strncasecmp looks at no more than a.size() characters:
    // without that, "Mode" would equal "ModeX". "lowerdir" and "LowerDir" do match, which lets
    // checkKeys name the key that was meant.
    return a.size() == b.size() && strncasecmp(a.c_str(), b.c_str(), a.size()) == 0;
}

// Keys the library does not read, a key set twice in a section and a
// section opened twice: the library ignores the first, lets the last
// value win, and joins the second section to the first.
void checkKeys(const quelt::ConfigListing &listing, Check &check)
{
    std::map<std::string, size_t> headers;                         // by section
    std::map<std::pair<std::string, std::string>, size_t> keys;  // by section and key
    for (const ListedLine &line : listing.lines) {
        if (line.fault != LineFault::None)
            continue;
        if (line.header) {
            const auto [first, fresh] = headers.emplace(line.section, line.number);
            if (!fresh)
                check.warn(line.number,
                           "[" + printable(line.written) + "] again (first on line " +
                               std::to_string(first->second) +
                               "): the library adds its keys to that section, and of a key "
                               "set in both it takes the last value");
            continue;
        }
        // A line without fault, header or key has nothing to check here.
        if (line.key.empty())
            continue;
        const std::vector<std::string> &known = knownKeys(line.section);
        if (std::find(known.begin(), known.end(), line.key) == known.end()) {
            // Reached only when the exact spelling is not among the known keys, so a match here
            // differs in upper and lower case alone.
            const auto like = std::find_if(known.begin(), known.end(), [&](const std::string &k) {
                return sameLetters(k, line.key);
            });
            check.warn(line.number, quoted(line.key) + " is not a key the library reads" +
                                        (like != known.end() ? " (it reads " + *like + ")" : "") +
                                        ": the line is ignored");
            continue;
        }
        // The section is part of the key, so LowerDir in two sections is no repetition. A section
        // that is opened twice has one name, and a key set under both of its headers counts as set
        // again.
        const auto [first, fresh] = keys.emplace(std::make_pair(line.section, line.key), line.number);
        if (!fresh) {
            check.warn(line.number, line.key + " set again (first on line " +
                                        std::to_string(first->second) +
                                        "): the library takes this value");
            first->second = line.number;
        }
    }
}

// A variable whose value ends in '/' gives an empty component wherever a
// '/' follows its reference: said once, where it is set.
void checkVariables(const quelt::ConfigListing &listing, Check &check)
{
    const std::pair<const char *, const char *> variables[] = {
        {"StageSystem", "<stage>"}, {"PathPre", "<PathPre>"}, {"Deploy", "<Deploy>"}};
    for (const ListedLine &line : listing.lines) {
        if (line.fault != LineFault::None || line.key.empty() ||
            (line.section != "Overlay" && line.section != "General"))
            continue;
        for (const auto &[key, reference] : variables) {
            // The size test lets a value of "/" alone pass without a report.
            if (line.key != key || line.expanded.size() < 2 || line.expanded.back() != '/')
                continue;
            // Recorded even when the warning below is not given: oddThroughVariable needs the
            // value to tell which empty components come from a variable.
            check.slashEnded.push_back(line.expanded);
            // One that ends in another such variable is no line's own doing.
            if (line.value.back() == '/')
                check.warn(line.number, line.key + ": " + quoted(line.expanded) +
                                            " ends in '/': a path that writes " + reference +
                                            "/ gets an empty component");
        }
    }
}

// Why the expansion left the reference "<name>" in a value.
std::string leftReference(const std::string &reference)
{
    // One of the three known names can still be in an expanded value when another variable brought
    // it in, because the text put in is not expanded again. It needs a different explanation from
    // a name that does not exist.
    for (const char *known : {"<stage>", "<Deploy>", "<PathPre>"}) {
        if (reference == known)
            return reference + " stays in the value as it is: the variables refer to each "
                               "other, and a reference is expanded once";
    }
    return reference + " is not a variable (there are <stage>, <Deploy> and <PathPre>); it "
                       "stays in the value as it is";
}

// A "<name>" that the expansion left: no variable of the reader, or one
// that the variables brought in again.
void checkReferences(const ListedLine &line, Check &check)
{
    // Walks the expanded value from one '<' to the next '<' or '>'. In "a<<x>" the search from
    // position 1 stops at the '<' at 2, which becomes the new start; from there it finds the '>'
    // at 4 and reports "<x>".
    size_t open = line.expanded.find('<');
    while (open != std::string::npos) {
        const size_t close = line.expanded.find_first_of("<>", open + 1);
        if (close == std::string::npos)
            break;
        // "<>" has no name between its signs and is passed over.
        if (line.expanded[close] == '>' && close > open + 1)
            check.warn(line.number, line.key + ": " + leftReference(line.expanded.substr(
                                                          open, close - open + 1)));
        // A second '<' before any '>' may itself open a reference, so the walk goes on from it and
        // not from behind it.
        open = line.expanded[close] == '<' ? close : line.expanded.find('<', close + 1);
    }
}

void checkValues(const quelt::ConfigListing &listing, Check &check)
{
    for (const ListedLine &line : listing.lines) {
        if (line.fault != LineFault::None || line.key.empty())
            continue;
        // A value that is empty as written is not reported here. The first case is one that had
        // text before the expansion and has none after it; the second has text left, but the
        // reader got no item out of it.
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
    // The list was taken by value, so the caller's items keep the spelling that the messages
    // quote.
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
    // Starts at 1 to step over the leading '/'. For "/a//b" the components are "a" from 1 to 2 and
    // then an empty one at 3, which makes the directory odd. The bound includes plain.size(), so
    // that an empty rest is looked at too.
    for (size_t start = 1; start <= plain.size();) {
        const size_t end = std::min(plain.find('/', start), plain.size());
        const std::string component = plain.substr(start, end - start);
        // The root directory "/" gives one empty component as well, and is the one such path that
        // is not odd.
        if (component.empty() || component == "." || component == "..")
            return plain != "/";
        start = end + 1;
    }
    return false;
}

// Whether dir has an empty component only where a variable that ends in
// '/' is followed by one, which is reported where the variable is set.
bool oddThroughVariable(std::string dir, const Check &check)
{
    bool any = false;
    for (const std::string &value : check.slashEnded) {
        // Takes out the slash that follows the variable's value. With the value "/a/", "/a//b"
        // becomes "/a/b". Each round shortens dir and searches on from the end of the value, so
        // the loop ends.
        for (size_t at = dir.find(value + "/"); at != std::string::npos;
             at = dir.find(value + "/", at + value.size())) {
            dir.erase(at + value.size(), 1);
            any = true;
        }
    }
    // Both parts are needed: something was taken out, and nothing odd is left. "/a//./b" becomes
    // "/a/./b", which still has a "." of its own, so the line gets its warning.
    return any && !oddlyWritten(dir);
}

// A directory that the section names: absolute, written plainly, and there.
void checkDirectory(const ListedLine &line, const std::string &dir, Check &check)
{
    // The odd spelling is a warning and is tested apart from the errors that follow, so one
    // directory can get both. Of the errors it gets one at most: a relative path is not passed to
    // stat, as its meaning would depend on the working directory. stat follows symbolic links, so
    // a link to a directory passes.
    struct stat status {};
    if (!dir.empty() && dir.front() == '/' && oddlyWritten(dir) && !oddThroughVariable(dir, check))
        check.warn(line.number,
                   line.key + ": " + quoted(dir) + " has an empty, '.' or '..' component; " +
                       (line.key == "MergeDir"
                            ? "the library takes it as written, and so do its answers"
                            : "the library takes it as written, so no path written plainly maps through it"));
    if (dir.empty() || dir.front() != '/')
        check.add(line.number, line.key + ": " + quoted(dir) + " is a relative directory");
    else if (stat(dir.c_str(), &status) != 0)
        check.add(line.number, line.key + ": " + quoted(dir) + ": " + std::strerror(errno));
    else if (!S_ISDIR(status.st_mode))
        check.add(line.number, line.key + ": " + quoted(dir) + " is not a directory");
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
    // Without an overlay at mergeDir there are no layers to compare, so that is reported alone,
    // together with the type of another mount found there.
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
    // Both sides lose their trailing slashes first, so "/a/" equals "/a". The comparison keeps the
    // order, since the order of lowerdir decides which layer hides another. A missing LowerDir
    // counts as an empty list and is reported at the section's header, having no line of its own.
    if (withoutTrailingSlashes(configured) != withoutTrailingSlashes(mount.lower))
        check.add(lower != section.keys.end() ? lower->second->number : section.header,
                  "LowerDir " + quoted(joined(configured)) + ", but the overlay at " +
                      quoted(mergeDir) + " has lowerdir=" + printable(joined(mount.lower)));
    const auto upper = section.keys.find("UpperDir");
    const std::string upperDir =
        upper != section.keys.end() ? joined(upper->second->items) : std::string();
    // A section without UpperDir gives an empty string, which agrees with an overlay that has no
    // upperdir. Several items are joined with ':' and compared as one string, so a list such as
    // "/a:/b" does not equal the single directory "/a".
    if (quelt::configuredDir(upperDir) != quelt::configuredDir(mount.upper))
        check.add(upper != section.keys.end() ? upper->second->number : section.header,
                  "UpperDir " + quoted(upperDir) + ", but the overlay at " + quoted(mergeDir) +
                      " has " + (mount.upper.empty() ? "no upperdir" : "upperdir=" +
                                                                        printable(mount.upper)));
}

// Expects a section that Mode selects; the others are not looked at, so directories missing there
// cause no problem. Without a MergeDir there is no place to compare with, and the section ends
// with that one problem.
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
    // The return above makes sure there is a first item. Only that one is used as the place of the
    // mount.
    const std::string &mergeDir = merge->second->items.front();
    // Remembers how many problems there were, so that those of checkDirectory on the MergeDir can
    // be told from earlier ones. An error among them rules out the comparison with the mounts; a
    // warning about the spelling does not.
    const size_t before = check.problems.size();
    checkDirectory(*merge->second, mergeDir, check);
    // Nothing can be mounted where nothing is.
    const bool there = std::none_of(check.problems.begin() + static_cast<long>(before),
                                    check.problems.end(),
                                    [](const Problem &p) { return p.severity == Severity::Error; });
    // A mount table that could not be read is not held against each section: checkStructure
    // reports it once.
    if (there && mounts.error() == 0)
        checkMount(section, *merge->second, mergeDir, mounts, check);
}

// [General], [Overlay], Mode and the sections it selects.
void checkStructure(Check &check)
{
    for (const char *required : {"General", "Overlay"}) {
        // count is asked first because operator[] would insert an empty section for a name that is
        // not there. An entry whose header is 0 has no header line and counts as missing too.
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
    // The first item decides: "normal" selects names that end in "-N", and any other value those
    // that end in "-M".
    const std::string &chosen = mode->second->items.front();
    const std::string suffix = chosen == "normal" ? "-N" : "-M";
    // Made once, so that all sections are compared through the same object and its error is
    // reported once after the loop.
    const LiveMounts mounts;
    bool any = false;
    for (const auto &[name, section] : check.sections) {
        // The length is tested first, as the subtraction would wrap around for a shorter name and
        // compare would throw. For "Usr-N" the comparison starts at 5 - 2 = 3.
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
    // Only worth saying when a section was there to compare. The file name in this problem is what
    // makes runCheck end in 3, since the check could not be completed.
    if (any && mounts.error() != 0)
        check.problems.push_back({0, Severity::Error,
                                  std::string(std::strerror(mounts.error())) +
                                      "; the sections are not compared with the overlays mounted",
                                  "/proc/self/mountinfo"});
}

} // namespace

// Ends in 0 without errors, also when there are warnings; in 1 for errors and parse errors; and in
// 3 when the file or the mount table could not be read.
int runCheck(const Options &options)
{
    const std::string file = options.paths.empty() ? quelt::overlayConfigPath() : options.paths[0];
    // For text output only. The JSON writer gets file itself, so its records name the path
    // unaltered.
    const std::string shown = printable(file);
    struct stat status {};
    const quelt::ConfigListing listing = quelt::listOverlayConfig(file);
    // ENOTDIR means that a component before the last is no directory, so the file cannot be there
    // either.
    const bool absent = !listing.opened && (listing.error == ENOENT || listing.error == ENOTDIR);
    if (absent && options.paths.empty()) {
        // No configuration: the system has no overlays, which is no fault.
        if (options.json)
            writeCheckJson(options, file, {}, false);
        else
            std::printf("%s: no such file: this system has no overlay configuration, and the "
                        "library applies no overlay mapping\n",
                        shown.c_str());
        return 0;
    }
    // Opening a directory for reading can succeed, so an opened file is also tested with stat. In
    // that case the listing holds no error of its own, and EISDIR gives the reason.
    if (!listing.opened || (stat(file.c_str(), &status) == 0 && S_ISDIR(status.st_mode))) {
        const char *why = std::strerror(listing.opened ? EISDIR : listing.error);
        if (options.json)
            writeCheckJson(options, file, {{0, Severity::Error, why, {}}}, !absent);
        else
            std::printf("%s: %s\n", shown.c_str(), why);
        // A FILE named that is not there is a fault of the check's input; one
        // that is there and cannot be read leaves the check undone.
        return absent ? 1 : 3;
    }
    Check check;
    // One problem of the whole file stands in for a parse error on each line. The other passes are
    // left out, because they would only report sections and keys that went missing with those
    // lines.
    if (crLfFile(listing)) {
        check.add(0, "CR LF line ends: convert the file", Severity::ParseError);
    } else {
        readLines(listing, check);
        checkKeys(listing, check);
        checkVariables(listing, check);
        checkValues(listing, check);
        checkStructure(check);
    }
    std::stable_sort(check.problems.begin(), check.problems.end(),
                     [](const Problem &a, const Problem &b) {
                         return std::make_pair(!a.file.empty(), a.line) <
                                std::make_pair(!b.file.empty(), b.line);
                     });
    if (options.json)
        writeCheckJson(options, file, check.problems);
    else
        writeCheckText(shown, check.problems);
    const bool unread = std::any_of(check.problems.begin(), check.problems.end(),
                                    [](const Problem &p) { return !p.file.empty(); });
    const CheckTally t = tallied(check.problems);
    return unread ? 3 : (t.parseErrors + t.errors != 0 ? 1 : 0);
}

} // namespace quelt_tool
