// Watches the calls the library makes to a few C library functions: the
// program defines them, so the library binds to these, which hand each call
// on to the C library.
#ifndef QUELT_TEST_CALL_WATCH_H
#define QUELT_TEST_CALL_WATCH_H

#include <string>
#include <vector>

namespace fileutil_test {

// A descriptor handed to fdopen(), as it was at that moment.
struct StreamDescriptor {
    bool closeOnExec;
    bool nonBlocking;
};

// Starts a watch: forgets what was seen so far.
void resetCallWatch();
// Calls of realpath() since the watch started.
unsigned realpathCalls();
// Descriptors given to fdopen() since the watch started.
std::vector<StreamDescriptor> streamDescriptors();
// Each descriptor read with pread() or written with pwrite() since the
// watch started, as it was at its first such call.
std::vector<StreamDescriptor> positionedDescriptors();

} // namespace fileutil_test

#endif
