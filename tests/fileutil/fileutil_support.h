// Helpers shared by the file utility tests: taking ownership of what the C
// functions return, capturing what they print, and trees that are hard to
// make with plain paths.
#ifndef QUELT_TEST_FILEUTIL_SUPPORT_H
#define QUELT_TEST_FILEUTIL_SUPPORT_H

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "c_results.h"
#include "working_directory.h"

namespace fileutil_test {

using quelt_test::listing;
using quelt_test::takeList;
using quelt_test::takeString;
using quelt_test::WorkingDirectory;

// What a test wrote to standard error while the capture was alive.
class StderrCapture {
public:
    StderrCapture();
    ~StderrCapture();
    StderrCapture(const StderrCapture &) = delete;
    StderrCapture &operator=(const StderrCapture &) = delete;

    std::string text() const;

private:
    int saved_ = -1;
    int file_ = -1;
};

void makeDir(const std::string &path, unsigned mode = 0755);
void makeSymlink(const std::string &target, const std::string &link);
void makeFifo(const std::string &path);
std::string readFile(const std::string &path);
unsigned permissionBits(const std::string &path);
bool exists(const std::string &path); // lstat succeeds

// A chain of directories below `top` whose absolute path is exactly
// `length` characters long; returns that path.
std::string makeDirOfLength(const std::string &top, size_t length);

// `levels` nested directories of `width`-character names below dir, made
// relative to descriptors so the whole path may pass PATH_MAX; the deepest
// holds a file. Returns the length of the deepest file's path.
size_t makeDeepTree(const std::string &dir, unsigned levels, unsigned width);

// Turns the calling process into the user nobody, without supplementary
// groups; with keepRealRoot only the effective ids change, so access()
// still answers for root while everything else acts as nobody. False when
// a step fails.
bool dropToNobody(bool keepRealRoot = false);

// Runs body in a child process that is chrooted at root (use "/" to stay)
// and then runs as the user nobody (dropToNobody). Returns what body
// returned.
std::string runAsNobody(const std::string &root, const std::function<std::string()> &body,
                        bool keepRealRoot = false);

// Runs body in a thread with a stack of stackBytes, in a child process so
// that a call that overflows the stack fails the test rather than ending
// the suite. Returns what body returned.
std::string runOnSmallStack(size_t stackBytes, const std::function<std::string()> &body);

// Runs body as process 1 of a new PID namespace, in a mount namespace of
// its own, chrooted at a tmpfs mounted on mountPoint (a directory of the
// test's tree) with a proc file system of that PID namespace at /proc:
// whatever body removes, nothing outside the tmpfs is reached, and every
// process it starts ends with it. Returns what body returned.
std::string runInThrowawayRoot(const std::string &mountPoint,
                               const std::function<std::string()> &body);

// "key\tvalue" lines, as written by a child, gathered by key.
using Report = std::map<std::string, std::vector<std::string>>;
void addToReport(std::string &report, const std::string &key, const std::string &value);
Report parseReport(const std::string &report);

} // namespace fileutil_test

#endif
