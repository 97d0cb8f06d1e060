#include "overlay/overlay_config.h"

#include "normalize/log_sink.h"
#include "overlay/config_file.h"
#include "overlay/value_expansion.h"

namespace {

const char *const kFunction = "parseConfig";

// The raw text of section/key, empty when either is missing.
std::string rawValue(const RawConfig &raw, const std::string &section, const std::string &key)
{
    const auto found = raw.find(section);
    if (found == raw.end())
        return {};
    const auto value = found->second.find(key);
    return value == found->second.end() ? std::string() : value->second;
}

// "stage" and "Deploy" as the file gives them, unexpanded.
VariableTable baseVariables(const RawConfig &raw, SystemStage stage)
{
    const char *const stageKey = stage == SystemStage::Initrd ? "StageInitrd" : "StageSystem";
    return {{"stage", rawValue(raw, "Overlay", stageKey)},
            {"Deploy", rawValue(raw, "General", "Deploy")}};
}

// Expands and splits every value of one section into lists; false, after
// one log record, when a value comes to nothing.
bool expandSection(const std::unordered_map<std::string, std::string> &rawSection,
                   const VariableTable &variables,
                   std::unordered_map<std::string, std::vector<std::string>> &section)
{
    for (const auto &entry : rawSection) {
        const std::string expanded = replaceVariables(entry.second, variables);
        if (!entry.second.empty() && expanded.empty()) {
            QUELT_LOG(quelt::kLogError, kFunction,
                      "The value is empty after replacing the variable");
            return false;
        }
        std::vector<std::string> items = splitValues(expanded);
        if (!expanded.empty() && items.empty()) {
            QUELT_LOG(quelt::kLogError, kFunction,
                      "The result after splitting the scores is empty");
            return false;
        }
        section[entry.first] = std::move(items);
    }
    return true;
}

} // namespace

bool parseConfig(const std::string &path, SystemStage stage, OverlayConfig &config)
{
    RawConfig raw;
    if (!readConfigFile(path, raw))
        return false;
    if (raw.count("General") == 0 || raw.count("Overlay") == 0) {
        QUELT_LOG(quelt::kLogError, kFunction, "Lack of necessary sections (General or Overlay)");
        return false;
    }

    VariableTable variables = baseVariables(raw, stage);
    const std::string pathPreRaw = rawValue(raw, "Overlay", "PathPre");
    std::string pathPre = replaceVariables(pathPreRaw, variables);
    if (!pathPreRaw.empty() && pathPre.empty()) {
        QUELT_LOG(quelt::kLogError, kFunction,
                  "The result of calculating the PathPre variable is empty");
        return false;
    }
    variables["PathPre"] = std::move(pathPre);

    for (const auto &rawSection : raw) {
        std::unordered_map<std::string, std::vector<std::string>> section;
        if (!expandSection(rawSection.second, variables, section))
            return false;
        config[rawSection.first] = std::move(section);
    }
    return true;
}
