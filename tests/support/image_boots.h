// Tests that run in the chroot of an image-based system once for each way
// it comes up: every mount private, or booted, with the disk's mount
// shared and propagated copies of the mounts below / (ImageBoot), and once
// for each shape of its disks and mounts beside the plain one
// (ImageLayoutKind).
#ifndef QUELT_TEST_IMAGE_BOOTS_H
#define QUELT_TEST_IMAGE_BOOTS_H

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <tuple>
#include <vector>

#include "mount_sandbox.h"

namespace quelt_test {

// For INSTANTIATE_TEST_SUITE_P: both plain layouts, named after them.
inline auto imageBoots()
{
    return testing::Values(ImageBoot::Private, ImageBoot::Booted);
}

inline std::string imageBootTestName(const testing::TestParamInfo<ImageBoot> &info)
{
    return imageBootName(info.param);
}

// Every layout (imageLayoutKinds), or those that came up booted.
inline auto imageLayouts()
{
    return testing::ValuesIn(quelt_sandbox::imageLayoutKinds());
}

inline auto bootedImageLayouts()
{
    std::vector<ImageLayoutKind> booted;
    for (const ImageLayoutKind &kind : quelt_sandbox::imageLayoutKinds())
        if (kind.boot == ImageBoot::Booted)
            booted.push_back(kind);
    return testing::ValuesIn(booted);
}

inline std::string imageLayoutTestName(const testing::TestParamInfo<ImageLayoutKind> &info)
{
    return imageLayoutName(info.param);
}

// A layout and the working directory a test runs from in its chroot: "/",
// or /work, which holds directories named like mount sources (tmpfs,
// overlay, proc, ...) that must not count as sources.
using LayoutAndDirectory = std::tuple<ImageLayoutKind, const char *>;

inline auto workingDirectories()
{
    return testing::Values("/", "/work");
}

inline std::string layoutAndDirectoryName(const testing::TestParamInfo<LayoutAndDirectory> &info)
{
    return imageLayoutName(std::get<0>(info.param)) +
           (std::string(std::get<1>(info.param)) == "/" ? "Root" : "AmongSourceNames");
}

} // namespace quelt_test

namespace quelt_sandbox {

inline void PrintTo(ImageBoot boot, std::ostream *os)
{
    *os << imageBootName(boot);
}

inline void PrintTo(const ImageLayoutKind &kind, std::ostream *os)
{
    *os << imageLayoutName(kind);
}

} // namespace quelt_sandbox

#endif
