// A change of the working directory that lasts as long as its guard, also
// when an exception or a failed assertion leaves the test early.
#ifndef QUELT_TEST_WORKING_DIRECTORY_H
#define QUELT_TEST_WORKING_DIRECTORY_H

#include <string>

namespace quelt_test {

// Changes to path (throws std::runtime_error when it cannot); the
// directory it left is where it goes back to.
class WorkingDirectory {
public:
    explicit WorkingDirectory(const std::string &path);
    ~WorkingDirectory();
    WorkingDirectory(const WorkingDirectory &) = delete;
    WorkingDirectory &operator=(const WorkingDirectory &) = delete;

private:
    int saved_ = -1;
};

} // namespace quelt_test

#endif
