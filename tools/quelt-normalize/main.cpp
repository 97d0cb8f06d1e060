// quelt-normalize: normalizes paths the way the library's callers see them.
//
//   quelt-normalize PATH...   one normalized path per line, in order
//   quelt-normalize [-0]      the paths on standard input, one per line (-0:
//                             each ended by a NUL, and so are the results),
//                             in batches of up to 1000
//   quelt-normalize --table   the live mappings, longest from-prefix first
//
// A path or batch the library refuses is reported on standard error; the
// others are still printed, and the exit status is 1.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <iostream>

#include "mounts/mapping_order.h"
#include "path_stream.h"
#include "quelt_core.h"

namespace {

int usage()
{
    std::fprintf(stderr,
                 "usage: quelt-normalize [--] PATH...\n"
                 "       quelt-normalize [-0] < PATHS\n"
                 "       quelt-normalize --table\n");
    return 2;
}

int printTable()
{
    try {
        for (const MountMapping &mapping : sortedMappings())
            std::printf("%s -> %s\n", mapping.first.c_str(), mapping.second.c_str());
    } catch (const std::exception &e) {
        std::fprintf(stderr, "quelt-normalize: cannot read the mappings: %s\n", e.what());
        return 1;
    }
    return 0;
}

// False when the library refused the path.
bool printNormalized(const char *path)
{
    char *shown = pathNormalize(path);
    if (shown == nullptr) {
        std::fprintf(stderr, "quelt-normalize: refused: %s\n", path);
        return false;
    }
    std::printf("%s\n", shown);
    std::free(shown);
    return true;
}

int run(int argc, char **argv)
{
    if (argc == 1)
        return normalizeStream(std::cin, '\n', stdout) ? 0 : 1;
    if (std::strcmp(argv[1], "-0") == 0)
        return argc == 2 ? (normalizeStream(std::cin, '\0', stdout) ? 0 : 1) : usage();
    if (std::strcmp(argv[1], "--table") == 0)
        return argc == 2 ? printTable() : usage();
    // "--" lets a path that starts with "-" through.
    int first = std::strcmp(argv[1], "--") == 0 ? 2 : 1;
    bool allShown = true;
    for (int i = first; i < argc; ++i)
        allShown = printNormalized(argv[i]) && allShown;
    return allShown ? 0 : 1;
}

} // namespace

int main(int argc, char **argv)
{
    try {
        return run(argc, argv);
    } catch (const std::exception &e) {
        std::fprintf(stderr, "quelt-normalize: %s\n", e.what());
        return 1;
    }
}
