#include "library_log.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <map>
#include <set>
#include <tuple>
#include <string>
#include <utility>
#include <vector>

#include "normalize/mapping_trace.h"
#include "standard_output.h"
#include "task_tables.h"

namespace quelt_tool {

namespace {

constexpr int kSilent = -1, kErrorsOnly = 3, kEveryItem = 0;
constexpr int kLevelError = 3;

int threshold = kErrorsOnly;
bool everyRecord = false;  // --verbose: each record as it comes

struct Record {
    int level;
    std::string function;
    std::string message;
    bool operator<(const Record &other) const
    {
        return std::tie(level, function, message) <
               std::tie(other.level, other.function, other.message);
    }
};

std::vector<Record> pending;  // taken since the last diagnosis
std::set<Record> diagnosed;   // once a run each
std::set<std::tuple<int, int, std::string, int, std::string>> shown;  // without --verbose
bool problemReported = false;
bool missing = false;

void say(const std::string &text)
{
    const std::string line = "quelt-normalize: " + text + "\n";
    flushStandardOutput();  // keeps the line in its place among the results
    ssize_t ignored = write(STDERR_FILENO, line.data(), line.size());
    (void)ignored;
}

// The system's reason when the file cannot be read as a file; empty when
// it can.
std::string whyUnreadable(const char *path)
{
    struct stat status {};
    if (stat(path, &status) == 0 && S_ISDIR(status.st_mode))
        return std::strerror(EISDIR);
    // Without blocking: a FIFO without a writer would hold the program.
    const int fd = open(path, O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0)
        return std::strerror(errno);
    close(fd);
    return {};
}

// What a record means for the mappings; an empty text when it reports no
// problem of them.
Diagnosis diagnosis(const Record &record)
{
    const std::string config = configFile();
    const char *const kWhere = " (quelt-normalize --check shows where)";
    // Its warnings (a table that kept changing while it was read) leave
    // every mapping in.
    if (record.function == "processMountInfo" && record.level >= kLevelError) {
        const std::string table = mountTableFile();
        const std::string why = whyUnreadable(table.c_str());
        const std::string reason = why.empty() ? record.message : why;
        return {"bind mount", table, reason,
                table + ": " + reason + "; bind mount mappings not applied"};
    }
    if (record.function == "parseConfig") {
        // A system without overlays has no configuration file.
        if (record.level < kLevelError && access(config.c_str(), F_OK) != 0 && errno == ENOENT)
            return {};
        const std::string why = whyUnreadable(config.c_str());
        const std::string reason = why.empty() ? record.message : why;
        return {"overlay", config, reason,
                config + ": " + reason + "; overlay mappings not applied" +
                    (why.empty() ? kWhere : "")};
    }
    if (record.function == "getOverlayMountMappings") {
        const bool all = record.level >= kLevelError;
        return {all ? "overlay" : "overlay section", config, record.message,
                config + ": " + record.message +
                    (all ? "; overlay mappings not applied" : "; the section's layers not applied") +
                    kWhere};
    }
    // The entry points' own refusals are reported path by path.
    if (record.level >= kLevelError && record.function != "pathNormalize" &&
        record.function != "batchPathNormalize")
        return {"", "", record.message,
                "the library reported an error in " + record.function + ": " + record.message};
    return {};
}

// The message as shown: a failed open that the library gives without a
// reason (a missing file) gets the system's, in the form the library gives
// the others ("open file X failed: Permission denied.").
std::string shownMessage(const char *function, const char *message, int error)
{
    const std::string text = message;
    const std::string open = "open file ", failed = " failed.";
    if (error == 0 || std::strcmp(function, "parseConfig") != 0 || text.rfind(open, 0) != 0 ||
        text.size() < open.size() + failed.size() ||
        text.compare(text.size() - failed.size(), failed.size(), failed) != 0)
        return text;
    return text.substr(0, text.size() - 1) + ": " + std::strerror(error) + ".";
}

// Whether the program says what the record says in a line of its own (a
// problem of the mappings, a path refused), so that without --verbose the
// record is not shown beside it.
std::map<Record, bool> saidByProgram;

bool programSays(const Record &record)
{
    if (record.level < 2)
        return false;
    // The entry points' errors are refusals, reported path by path.
    if (record.level >= kLevelError &&
        (record.function == "pathNormalize" || record.function == "batchPathNormalize"))
        return true;
    const auto [found, fresh] = saidByProgram.emplace(record, false);
    if (fresh)
        found->second = !diagnosis(record).text.empty();
    return found->second;
}

void showRecord(int level, int module, const char *function, int line, const std::string &message)
{
    char stamp[40];
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    tm utc{};
    gmtime_r(&now.tv_sec, &utc);
    const size_t n = std::strftime(stamp, sizeof stamp, "%Y-%m-%dT%H:%M:%S", &utc);
    std::snprintf(stamp + n, sizeof stamp - n, ".%03ldZ", now.tv_nsec / 1000000L);
    const std::string text = std::string(stamp) + " L" + std::to_string(level) + " m" +
                             std::to_string(module) + " " + function + ":" +
                             std::to_string(line) + " " + message + "\n";
    // One write per record keeps it whole.
    ssize_t ignored = write(STDERR_FILENO, text.data(), text.size());
    (void)ignored;
}

} // namespace

void setLogThreshold(int verbosity)
{
    if (verbosity < 0) {
        threshold = kSilent;
        return;
    }
    if (verbosity > 0) {
        threshold = verbosity >= kErrorsOnly ? kEveryItem : kErrorsOnly - verbosity;
        everyRecord = true;
        return;
    }
    threshold = kErrorsOnly;
    const char *text = std::getenv("QUELT_LOG_LEVEL");
    if (text == nullptr)
        return;
    char *end = nullptr;
    errno = 0;
    const long value = std::strtol(text, &end, 10);
    if (*text == '\0' || *end != '\0' || errno != 0) {
        say("QUELT_LOG_LEVEL='" + std::string(text) +
            "' is not a level (0 to 3, negative for none); showing errors only");
        return;
    }
    threshold = value < kSilent ? kSilent : (value > kErrorsOnly ? kErrorsOnly : int(value));
}

void takeLogRecord(int level, int module, const char *function, int line, const char *message,
                   int error)
{
    if (threshold >= 0 && level >= threshold &&
        (everyRecord || !programSays({level, function, message}))) {
        const std::string text = shownMessage(function, message, error);
        // Each call of the library logs the same problem again.
        if (everyRecord || shown.emplace(level, module, function, line, text).second)
            showRecord(level, module, function, line, text);
    }
    if (level >= 2)
        pending.push_back({level, function, message});
}

std::vector<Diagnosis> diagnoseLibraryProblems()
{
    std::vector<Record> records;
    records.swap(pending);
    std::vector<Diagnosis> said;
    for (const Record &record : records) {
        // Said already, so a problem: each call of the library logs it
        // again, and a diagnosis may look at the file system.
        if (diagnosed.count(record) != 0)
            continue;
        Diagnosis found = diagnosis(record);
        if (found.text.empty())
            continue;
        problemReported = true;
        missing = missing || !found.mappings.empty();
        diagnosed.insert(record);
        say(found.text);
        said.push_back(std::move(found));
    }
    return said;
}

bool libraryReportedProblem()
{
    return problemReported;
}

bool mappingsMissing()
{
    return missing;
}

int runStatus(bool allAnswered)
{
    if (missing)
        return 3;
    return allAnswered && !problemReported ? 0 : 1;
}

} // namespace quelt_tool
