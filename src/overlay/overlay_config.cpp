#include "overlay/overlay_config.h"

#include "normalize/log_sink.h"
#include "overlay/config_file.h"
#include "overlay/value_expansion.h"

namespace {

const char *const kFunction = "parseConfig";

using Section = std::unordered_map<std::string, std::vector<std::string>>;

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

// Expands and splits every value of one section into lists for sink;
// false, after one log record, when a value comes to nothing.
bool expandSection(const RawSection &rawSection, const quelt::References &references,
                   Expansion &expansion, quelt::ExpandedConfigSink &sink)
{
    for (const auto &[key, rawText] : rawSection) {
        quelt::expandVariables(rawText, references, expansion.text, expansion.spare);
        if (!rawText.empty() && expansion.text.empty()) {
            QUELT_LOG(quelt::kLogError, kFunction,
                      "The value is empty after replacing the variable");
            return false;
        }
        quelt::splitInto(expansion.text, expansion.items);
        if (!expansion.text.empty() && expansion.items.empty()) {
            QUELT_LOG(quelt::kLogError, kFunction,
                      "The result after splitting the scores is empty");
            return false;
        }
        sink.value(key, expansion.items);
    }
    return true;
}

// Stores the results in the caller's table: each section complete, a
// fresh table replacing one of the same name.
class TableSink : public quelt::ExpandedConfigSink {
public:
    explicit TableSink(OverlayConfig &config) : config_(config) {}
    void beginSection(std::string_view name) override
    {
        name_.assign(name);
        section_ = Section();
    }
    void value(std::string_view key, const std::vector<std::string_view> &items) override
    {
        section_[std::string(key)] = std::vector<std::string>(items.begin(), items.end());
    }
    void endSection() override { config_[name_] = std::move(section_); }

private:
    OverlayConfig &config_;
    std::string name_;
    Section section_;
};

} // namespace

namespace quelt {

bool readExpandedConfig(const std::string &path, SystemStage stage, ExpandedConfigSink &sink,
                        CallArena &arena)
{
    RawConfig raw(arena.resource());
    if (!readConfigFile(path, raw, arena))
        return false;
    if (raw.count("General") == 0 || raw.count("Overlay") == 0) {
        QUELT_LOG(kLogError, kFunction, "Lack of necessary sections (General or Overlay)");
        return false;
    }

    VariableTable variables = baseVariables(raw, stage);
    const std::string pathPreRaw(rawValue(raw, "Overlay", "PathPre"));
    std::string pathPre = replaceVariables(pathPreRaw, variables);
    if (!pathPreRaw.empty() && pathPre.empty()) {
        QUELT_LOG(kLogError, kFunction, "The result of calculating the PathPre variable is empty");
        return false;
    }
    variables["PathPre"] = std::move(pathPre);

    const References references = referencesOf(variables);
    Expansion expansion;
    for (const auto &[name, rawSection] : raw) {
        sink.beginSection(name);
        if (!expandSection(rawSection, references, expansion, sink))
            return false;
        sink.endSection();
    }
    return true;
}

} // namespace quelt

bool parseConfig(const std::string &path, SystemStage stage, OverlayConfig &config)
{
    quelt::CallArena arena;
    TableSink sink(config);
    return quelt::readExpandedConfig(path, stage, sink, arena);
}
