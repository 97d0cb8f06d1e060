#include "mounts/mount_info_parse.h"

#include <libmount/libmount.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <new>

#include "base/c_resources.h"
#include "base/libmount_objects.h"
#include "base/log_sink.h"

namespace quelt {

namespace {

constexpr char kMountInfo[] = "/proc/self/mountinfo";

// The lines libmount could not parse. libmount skips such a line, also one
// that it had no memory for, and ends the table early when it has no
// memory for the next entry, reporting success either way. Memory
// exhaustion stops the parsing and is raised like everywhere else.
struct ParseFaults {
    int badLines = 0;
};

int countBadLine(libmnt_table *table, const char *, int)
{
    if (errno == ENOMEM)
        return -ENOMEM;
    static_cast<ParseFaults *>(mnt_table_get_userdata(table))->badLines++;
    return 1;
}

// What the stream shows of the text: up to the end of the current piece,
// then an end of file, until the piece is moved on.
struct Piece {
    const char *text;
    std::size_t at;
    std::size_t end;
};

ssize_t readPiece(void *cookie, char *into, std::size_t room)
{
    Piece &piece = *static_cast<Piece *>(cookie);
    const std::size_t count = std::min(room, piece.end - piece.at);
    std::memcpy(into, piece.text + piece.at, count);
    piece.at += count;
    return static_cast<ssize_t>(count);
}

// Where the piece that starts at `from` ends: after its last line's '\n',
// or at the end of the text.
std::size_t pieceEnd(const char *text, std::size_t size, std::size_t from)
{
    std::size_t end = from;
    for (std::size_t line = 0; line < kLinesAPiece && end < size; ++line) {
        const void *newline = std::memchr(text + end, '\n', size - end);
        end = newline == nullptr ? size : static_cast<const char *>(newline) - text + 1;
    }
    return end;
}

MountTableHolder newTable()
{
    MountTableHolder table(mnt_new_table());
    if (!table) {
        QUELT_LOG(kLogError, "processMountInfo", "The libmount table cannot be initialized");
        // Only memory exhaustion gets here.
        throw std::bad_alloc();
    }
    return table;
}

} // namespace

bool parseMountInfo(const char *text, std::size_t size, CallArena &arena, MountRecords &records)
{
    MountTableHolder table = newTable();
    Piece piece{text, 0, 0};
    // A stream buffer of the C library's own would be an allocation per
    // call; this one is on the stack. Declared before the stream, so that
    // it outlives it.
    char buffer[4096];
    const FileStream stream(fopencookie(&piece, "r", {readPiece, nullptr, nullptr, nullptr}));
    if (!stream)
        throw std::bad_alloc();
    setvbuf(stream.get(), buffer, _IOFBF, sizeof buffer);
    ParseFaults faults;
    mnt_table_set_userdata(table.get(), &faults);
    mnt_table_set_parser_errcb(table.get(), countBadLine);
    bool anyEntry = false;
    while (piece.at < size) {
        piece.end = pieceEnd(text, size, piece.at);
        clearerr(stream.get());
        errno = 0;
        // libmount looks up the process that a /proc file names once for
        // each parse (four link reads); the later pieces go by no name.
        const char *name = piece.at == 0 ? kMountInfo : "";
        const int parsed = mnt_table_parse_stream(table.get(), stream.get(), name);
        if (parsed == -ENOMEM || errno == ENOMEM)
            throw std::bad_alloc();
        if (parsed != 0 || faults.badLines > 0)
            return false;
        anyEntry = anyEntry || !mnt_table_is_empty(table.get());
        appendRecordsOf(table.get(), arena, records);
        mnt_reset_table(table.get());
    }
    return anyEntry;
}

} // namespace quelt
