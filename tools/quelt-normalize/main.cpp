// quelt-normalize: shows how the library sees the running system.
#include <cstdio>

#include "mounts/mount_table.h"

int main()
{
    for (const auto &entry : processMountInfo())
        std::printf("%s -> %s\n", entry.first.c_str(), entry.second.c_str());
    return 0;
}
