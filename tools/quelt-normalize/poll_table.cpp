// --poll: the table, then the rows that each change of the mount table or
// of the overlay configuration takes away and adds.
#include <fcntl.h>
#include <poll.h>
#include <sys/inotify.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <exception>
#include <string>
#include <thread>
#include <vector>

#include "commands.h"
#include "descriptor.h"
#include "library_log.h"
#include "mapping_list.h"
#include "mapping_text.h"
#include "standard_output.h"
#include "task_tables.h"

namespace quelt_tool {

namespace {

using Clock = std::chrono::steady_clock;

// A change comes in bursts (a file written in pieces, mounts made one after
// the other): the program waits this long for the rest before it reads.
constexpr std::chrono::milliseconds kSettle{50};

std::string directoryOf(const std::string &path)
{
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? "." : (slash == 0 ? "/" : path.substr(0, slash));
}

void writeRows(const std::vector<std::string> &rows)
{
    for (const std::string &row : rows) {
        std::fwrite(row.data(), 1, row.size(), stdout);
        std::fputc('\n', stdout);
        noteStandardOutput();
    }
}

// The rows of before that after lacks, each once for each time it lacks
// it, in before's order.
TableCells lacking(const TableCells &before, TableCells after)
{
    TableCells gone;
    for (const std::vector<std::string> &row : before) {
        const auto found = std::find(after.begin(), after.end(), row);
        if (found == after.end())
            gone.push_back(row);
        else
            after.erase(found);
    }
    return gone;
}

// The rows that went, each after "-", then those that came, after "+",
// aligned among themselves.
std::vector<std::string> difference(const TableCells &before, const TableCells &after,
                                    bool raw)
{
    TableCells changes;
    for (std::vector<std::string> row : lacking(before, after)) {
        row.insert(row.begin(), "-");
        changes.push_back(std::move(row));
    }
    for (std::vector<std::string> row : lacking(after, before)) {
        row.insert(row.begin(), "+");
        changes.push_back(std::move(row));
    }
    return tableRows(changes, raw);
}

MappingList liveList()
{
    MappingList list = readMappingList();
    diagnoseLibraryProblems();
    return list;
}

void drain(int fd)
{
    char buffer[4096];
    while (fd >= 0 && read(fd, buffer, sizeof buffer) > 0) {
    }
}

} // namespace

int runPoll(const Options &options)
{
    const std::string table = mountTableFile();
    const Descriptor mounts(open(table.c_str(), O_RDONLY | O_CLOEXEC));
    if (mounts.get() < 0) {
        std::fprintf(stderr, "quelt-normalize: cannot watch %s: %s\n", table.c_str(),
                     std::strerror(errno));
        return 1;
    }
    // With -N, the end of the process ends the watch.
    const Descriptor process(options.task != 0
                                 ? static_cast<int>(syscall(SYS_pidfd_open, options.task, 0))
                                 : -1);
    if (options.task != 0 && process.get() < 0) {
        std::fprintf(stderr, "quelt-normalize: -N %d: cannot watch the process: %s\n",
                     static_cast<int>(options.task), std::strerror(errno));
        return 1;
    }
    const std::string directory = directoryOf(configFile());
    const Descriptor notify(inotify_init1(IN_CLOEXEC | IN_NONBLOCK));
    if (notify.get() < 0 ||
        inotify_add_watch(notify.get(), directory.c_str(),
                          IN_CLOSE_WRITE | IN_MODIFY | IN_ATTRIB | IN_CREATE | IN_DELETE |
                              IN_MOVED_FROM | IN_MOVED_TO | IN_DELETE_SELF | IN_MOVE_SELF) < 0)
        std::fprintf(stderr,
                     "quelt-normalize: cannot watch %s: %s; a change of the overlay "
                     "configuration shows with the next change of the mounts\n",
                     directory.c_str(), std::strerror(errno));
    const bool deadline = options.pollMs >= 0;
    const Clock::time_point end =
        Clock::now() + std::chrono::milliseconds(deadline ? options.pollMs : 0);
    try {
        const MappingList first = liveList();
        writeRows(mappingTable(first, options));
        TableCells shown = mappingCells(first, options);
        for (;;) {
            if (!flushStandardOutput())
                return 1;  // nobody reads the changes any more
            int timeout = -1;
            if (deadline) {
                const auto left = std::chrono::ceil<std::chrono::milliseconds>(end - Clock::now());
                if (left.count() <= 0)
                    break;
                timeout = static_cast<int>(std::min<long long>(left.count(), 1 << 30));
            }
            // A descriptor of -1 is not watched.
            pollfd watched[] = {{mounts.get(), POLLPRI, 0},
                                {process.get(), POLLIN, 0},
                                {notify.get(), POLLIN, 0}};
            const int ready = poll(watched, 3, timeout);
            if (ready < 0 && errno != EINTR) {
                std::fprintf(stderr, "quelt-normalize: cannot watch for changes: %s\n",
                             std::strerror(errno));
                return 1;
            }
            if (ready <= 0)
                continue;
            if ((watched[1].revents & POLLIN) != 0) {
                std::fprintf(stderr, "quelt-normalize: -N %d: the process has ended\n",
                             static_cast<int>(options.task));
                break;
            }
            std::this_thread::sleep_for(kSettle);
            drain(notify.get());
            // The mount table's event is taken by the poll that reports it.
            pollfd again = {mounts.get(), POLLPRI, 0};
            poll(&again, 1, 0);
            const MappingList now = liveList();
            TableCells cells = mappingCells(now, options);
            writeRows(difference(shown, cells, options.raw));
            shown = std::move(cells);
        }
    } catch (const std::exception &e) {
        std::fprintf(stderr, "quelt-normalize: cannot read the mappings: %s\n", e.what());
        return 1;
    }
    return runStatus(true);
}

} // namespace quelt_tool
