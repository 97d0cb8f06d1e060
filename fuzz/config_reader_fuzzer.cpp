// parseConfig on arbitrary file contents, for both stages, and the overlay
// mappings of what it accepts. Checked: one log record for every refusal
// and none for an accepted file, and the shape of what is accepted.
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <string>

#include "fuzz_support.h"
#include "overlay/overlay_config.h"
#include "overlay/overlay_mappings.h"

namespace {

// One in-memory file, rewritten for every input, read through its
// /proc/self/fd path as any file would be.
class MemoryFile {
public:
    MemoryFile() : fd_(memfd_create("quelt-config", 0))
    {
        quelt_fuzz::require(fd_ >= 0, "memfd_create failed");
        path_ = "/proc/self/fd/" + std::to_string(fd_);
    }

    void write(const std::uint8_t *data, std::size_t size)
    {
        quelt_fuzz::require(ftruncate(fd_, 0) == 0, "ftruncate failed");
        std::size_t done = 0;
        while (done < size) {
            const ssize_t n = pwrite(fd_, data + done, size - done, static_cast<off_t>(done));
            quelt_fuzz::require(n > 0, "pwrite failed");
            done += static_cast<std::size_t>(n);
        }
    }

    const std::string &path() const { return path_; }

private:
    int fd_;
    std::string path_;
};

bool isBlank(char c)
{
    return c == ' ' || c == '\t';
}

bool holdsAny(const std::string &text, const char *bytes)
{
    return text.find_first_of(bytes) != std::string::npos;
}

// What any accepted file gives: both required sections, names and items as
// the format makes them.
void requireWellFormed(const OverlayConfig &config)
{
    quelt_fuzz::require(config.count("General") == 1 && config.count("Overlay") == 1,
                        "accepted without General or Overlay");
    for (const auto &[section, keys] : config) {
        quelt_fuzz::require(!section.empty() && !holdsAny(section, ".#\n"),
                            "a section name is empty or holds '.', '#' or a line feed");
        for (const auto &[key, items] : keys) {
            quelt_fuzz::require(!key.empty() && !isBlank(key.front()) && !isBlank(key.back()),
                                "a key is empty or not trimmed");
            quelt_fuzz::require(!holdsAny(key, "=#\n"), "a key holds '=', '#' or a line feed");
            for (const std::string &item : items) {
                quelt_fuzz::require(!item.empty() && !isBlank(item.front()) &&
                                        !isBlank(item.back()),
                                    "an item is empty or not trimmed");
                quelt_fuzz::require(!holdsAny(item, ",:\n"),
                                    "an item holds a separator or a line feed");
            }
        }
    }
}

void requireMappingsFrom(const OverlayConfig &config)
{
    std::string mode;
    const PathMap mappings = getOverlayMountMappings(config, mode);
    for (const auto &[layer, merged] : mappings)
        quelt_fuzz::require(!layer.empty() && !merged.empty(), "an empty overlay mapping");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    static MemoryFile file;
    file.write(data, size);
    for (const SystemStage stage : {SystemStage::Initrd, SystemStage::System}) {
        OverlayConfig config;
        quelt_fuzz::resetLog();
        const bool accepted = parseConfig(file.path(), stage, config);
        const std::size_t records = quelt_fuzz::logRecordCount();
        if (!accepted) {
            quelt_fuzz::require(records == 1, "a refusal without exactly one log record");
            continue;
        }
        quelt_fuzz::require(records == 0, "an accepted file was logged");
        requireWellFormed(config);
        requireMappingsFrom(config);
    }
    return 0;
}
