// The mount sandbox and the plain temporary directory (sandbox/
// quelt_sandbox.h) under the names the tests use, and the skip for tests
// that need real mounts. The test main enters the private mount namespace
// (test_main.cpp).
#ifndef QUELT_TEST_MOUNT_SANDBOX_H
#define QUELT_TEST_MOUNT_SANDBOX_H

#include "image_layout.h"
#include "ostree_layout.h"

namespace quelt_test {

using quelt_sandbox::addToolsOverlay;
using quelt_sandbox::bindHere;
using quelt_sandbox::canMount;
using quelt_sandbox::ChrootImageLayout;
using quelt_sandbox::enterPrivateMountNamespace;
using quelt_sandbox::HostImageLayout;
using quelt_sandbox::ImageBoot;
using quelt_sandbox::imageBootName;
using quelt_sandbox::ImageLayoutKind;
using quelt_sandbox::imageLayoutName;
using quelt_sandbox::ImageVariant;
using quelt_sandbox::kToolsOverlayConfig;
using quelt_sandbox::LoopDisk;
using quelt_sandbox::MountSandbox;
using quelt_sandbox::OstreeBootedLayout;
using quelt_sandbox::runInChroot;
using quelt_sandbox::runInNamespacesOf;
using quelt_sandbox::TempDir;

} // namespace quelt_test

// Skips the current test, saying why, when real mounts are not possible.
#define QUELT_REQUIRE_MOUNTS()                                                  \
    do {                                                                        \
        if (!::quelt_test::canMount())                                          \
            GTEST_SKIP() << "needs root and a private mount namespace";         \
    } while (0)

#endif
