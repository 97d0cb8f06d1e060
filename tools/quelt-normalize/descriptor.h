// A file descriptor of the program's own, closed when it goes.
#ifndef QUELT_TOOL_DESCRIPTOR_H
#define QUELT_TOOL_DESCRIPTOR_H

#include <unistd.h>

namespace quelt_tool {

class Descriptor {
public:
    explicit Descriptor(int fd) : fd_(fd) {}
    Descriptor(const Descriptor &) = delete;
    Descriptor &operator=(const Descriptor &) = delete;
    ~Descriptor()
    {
        if (fd_ >= 0)
            close(fd_);
    }
    int get() const { return fd_; }

private:
    int fd_;
};

} // namespace quelt_tool

#endif
