/*
 * Reads the overlay configuration and gives back its values with variables replaced and lists
 * split. readConfigView does the work in the caller's arena: the raw lines, the check for the two
 * required sections, the variables, then one section after another through expandSection, stopping
 * at the first failure. parseConfig runs it in an arena of its own and copies the result into
 * strings. configVariables also serves the line listing, so both work out PathPre alike.
 */
#include "overlay/overlay_config.h"

#include "base/log_sink.h"
#include "base/path_tables.h"
#include "overlay/config_file.h"
#include "overlay/value_expansion.h"

namespace quelt {

namespace {

const char *const kFunction = "parseConfig";

// The raw text of section/key, empty when either is missing.
std::string_view rawValue(const RawConfig &raw, std::string_view section, std::string_view key)
{
    const auto found = raw.find(section);
    if (found == raw.end())
        return {};
    const auto value = found->second.find(key);
    return value == found->second.end() ? std::string_view() : value->second;
}

// "stage" and "Deploy" as the file gives them, unexpanded.
VariableTable baseVariables(const RawConfig &raw, SystemStage stage)
{
    // Any stage other than Initrd takes its text from StageSystem.
    const char *const stageKey = stage == SystemStage::Initrd ? "StageInitrd" : "StageSystem";
    return {{"stage", std::string(rawValue(raw, "Overlay", stageKey))},
            {"Deploy", std::string(rawValue(raw, "General", "Deploy"))}};
}

// Buffers that every value of one file reuses.
struct Expansion {
    std::string text;
    std::string spare;
    std::vector<std::string_view> items;
};

// Expands and splits every value of one section, named name, into
// section; false, after one log record, when a value comes to nothing or
// to more than the bounds of a value and its list.
bool expandSection(std::string_view name, const RawSection &rawSection,
                   const References &references, ConfigKeys keys, Expansion &expansion,
                   ConfigSection &section, CallArena &arena)
{
    for (const auto &[key, rawText] : rawSection) {
        if (!expandVariables(rawText, references, expansion.text, expansion.spare,
                             kExpandedValueLimit)) {
            QUELT_LOG(kLogError, kFunction,
                      "The value of %s in section %s is longer than %zu bytes after replacing "
                      "the variables",
                      std::string(key).c_str(), std::string(name).c_str(), kExpandedValueLimit);
            return false;
        }
        // A value that is empty in the file passes. One that only becomes empty does not:
        // "<stage>" fails when the stage key is missing, since its replacement is then the empty
        // text.
        if (!rawText.empty() && expansion.text.empty()) {
            QUELT_LOG(kLogError, kFunction, "The value is empty after replacing the variable");
            return false;
        }
        splitInto(expansion.text, expansion.items);
        // Reached by a text of nothing but separators and blanks, such as "," or ":,", whose items
        // are all dropped.
        if (!expansion.text.empty() && expansion.items.empty()) {
            QUELT_LOG(kLogError, kFunction, "The result after splitting the scores is empty");
            return false;
        }
        // A list of exactly 4096 items still passes; 4097 fail the whole reading.
        if (expansion.items.size() > kValueListLimit) {
            QUELT_LOG(kLogError, kFunction,
                      "The value of %s in section %s lists more than %zu paths",
                      std::string(key).c_str(), std::string(name).c_str(), kValueListLimit);
            return false;
        }
        // Skipped only after the checks above, so that a Layers reading refuses the same files as
        // an All reading, even for a bad value under a key it does not keep.
        if (keys == ConfigKeys::Layers && !isLayerKey(key))
            continue;
        std::pmr::vector<std::string_view> list(arena.resource());
        list.reserve(expansion.items.size());
        // The items are views into expansion.text, which the next value overwrites, so each text
        // is copied into the arena. The key is stored as the view it already is, into the raw
        // text, so the arena must outlive the section.
        for (const std::string_view item : expansion.items)
            list.push_back(arena.copy(item));
        section[key] = std::move(list);
    }
    return true;
}

} // namespace

bool isLayerKey(std::string_view key)
{
    return key == "Mode" || key == "LowerDir" || key == "UpperDir" || key == "MergeDir";
}

VariableTable configVariables(const RawConfig &raw, SystemStage stage, std::string &pathPreRaw,
                              bool *pathPreFits)
{
    // PathPre is expanded while the table holds only stage and Deploy, so a "<PathPre>" inside its
    // own text stays as it stands. With PathPre "/os<stage>", stage "/s<Deploy>" and Deploy "/1",
    // the text becomes "/os/s<Deploy>" and then "/os/s/1". The stage entry itself keeps its
    // unexpanded text.
    VariableTable variables = baseVariables(raw, stage);
    pathPreRaw = std::string(rawValue(raw, "Overlay", "PathPre"));
    std::string pathPre, spare;
    const bool fits = expandVariables(pathPreRaw, referencesOf(variables), pathPre, spare,
                                      kExpandedValueLimit);
    if (pathPreFits != nullptr)
        *pathPreFits = fits;
    variables["PathPre"] = std::move(pathPre);
    return variables;
}

bool readConfigView(const std::string &path, SystemStage stage, ConfigKeys keys,
                    ConfigView &config, CallArena &arena)
{
    RawConfig raw(arena.resource());
    if (!readRawConfig(path, raw, arena))
        return false;
    // Only the presence of the two sections is tested; a missing key inside them reads as an empty
    // text later.
    if (raw.count("General") == 0 || raw.count("Overlay") == 0) {
        QUELT_LOG(kLogError, kFunction, "Lack of necessary sections (General or Overlay)");
        return false;
    }

    std::string pathPreRaw;
    bool pathPreFits = true;
    const VariableTable variables = configVariables(raw, stage, pathPreRaw, &pathPreFits);
    if (!pathPreFits) {
        QUELT_LOG(kLogError, kFunction,
                  "The result of calculating the PathPre variable is longer than %zu bytes",
                  kExpandedValueLimit);
        return false;
    }
    // A missing or empty PathPre is accepted; only a text that its variables reduce to nothing is
    // refused.
    if (!pathPreRaw.empty() && variables.at("PathPre").empty()) {
        QUELT_LOG(kLogError, kFunction, "The result of calculating the PathPre variable is empty");
        return false;
    }

    // The references point at the texts inside variables, which therefore has to stay alive and
    // unchanged until the loop ends.
    const References references = referencesOf(variables);
    Expansion expansion;
    // The sections come in the table's order, not the file's, so which of them are already in
    // config when one fails does not follow from their place in the file.
    for (const auto &[name, rawSection] : raw) {
        // Looked up only, never walked: room for the four lists at once.
        ConfigSection section = keys == ConfigKeys::Layers
                                    ? ConfigSection(4, arena.resource())
                                    : ConfigSection(arena.resource());
        if (!expandSection(name, rawSection, references, keys, expansion, section, arena))
            return false;
        config[name] = std::move(section);
    }
    return true;
}

} // namespace quelt

// Sections replace those of the same name in config, in the order of the
// reading; a section that failed is not stored.
bool parseConfig(const std::string &path, SystemStage stage, OverlayConfig &config)
{
    using Section = OverlayConfig::mapped_type;
    // Declared before view, so that it is destroyed after it: the view's tables and texts lie in
    // this arena.
    quelt::CallArena arena;
    quelt::ConfigView view(arena.resource());
    const bool read = quelt::readConfigView(path, stage, quelt::ConfigKeys::All, view, arena);
    // Runs after a failed reading too, so the caller also receives the sections completed before
    // the failure.
    for (const auto &[name, keys] : view) {
        Section section;
        for (const auto &[key, list] : keys)
            section.emplace(std::string(key), std::vector<std::string>(list.begin(), list.end()));
        config[std::string(name)] = std::move(section);
    }
    return read;
}
