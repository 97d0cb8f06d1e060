// Tests that run in the chroot of an image-based system once for each way
// it comes up: every mount private, or booted, with the disk's mount
// shared and propagated copies of the mounts below / (ImageBoot).
#ifndef QUELT_TEST_IMAGE_BOOTS_H
#define QUELT_TEST_IMAGE_BOOTS_H

#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "mount_sandbox.h"

namespace quelt_test {

// For INSTANTIATE_TEST_SUITE_P: both layouts, named after them.
inline auto imageBoots()
{
    return testing::Values(ImageBoot::Private, ImageBoot::Booted);
}

inline std::string imageBootTestName(const testing::TestParamInfo<ImageBoot> &info)
{
    return imageBootName(info.param);
}

} // namespace quelt_test

namespace quelt_sandbox {

inline void PrintTo(ImageBoot boot, std::ostream *os)
{
    *os << imageBootName(boot);
}

} // namespace quelt_sandbox

#endif
