/*
 * Latches the first stdout failure in one static that decides both the flush result and the exit
 * status.
 */
#include "standard_output.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace quelt_tool {

namespace {

int firstError = 0;  // errno of the first failed write, 0 while none failed

} // namespace

void noteStandardOutput()
{
    // The stream's error flag stays set, so without the zero test later calls would overwrite the
    // first reason.
    if (firstError == 0 && std::ferror(stdout))
        firstError = errno != 0 ? errno : EIO;
}

bool flushStandardOutput()
{
    std::fflush(stdout);
    noteStandardOutput();
    return firstError == 0;
}

int finishStandardOutput(int status)
{
    if (flushStandardOutput())
        return status;
    std::fprintf(stderr, "quelt-normalize: cannot write to standard output: %s\n",
                 std::strerror(firstError));
    return 1;
}

} // namespace quelt_tool
