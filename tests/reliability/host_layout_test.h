// A fixture for tests against the real mounts of an image-based system seen
// from the host (HostImageLayout), with a full call budget and an empty log.
#ifndef QUELT_TEST_HOST_LAYOUT_TEST_H
#define QUELT_TEST_HOST_LAYOUT_TEST_H

#include <memory>

#include "normalize_calls.h"
#include "mount_sandbox.h"

namespace quelt_test {

class HostLayoutTest : public EntryPointTest {
protected:
    void SetUp() override
    {
        QUELT_REQUIRE_MOUNTS();
        sandbox = std::make_unique<MountSandbox>();
        layout = std::make_unique<HostImageLayout>(*sandbox);
        EntryPointTest::SetUp();
    }

    std::unique_ptr<MountSandbox> sandbox;
    std::unique_ptr<HostImageLayout> layout;
};

} // namespace quelt_test

#endif
