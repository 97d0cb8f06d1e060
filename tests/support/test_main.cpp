// Test main: enters a private mount namespace first (as root), so the real
// mounts that tests make are the test process's own and vanish with it.
#include <gtest/gtest.h>

#include "mount_sandbox.h"

int main(int argc, char **argv)
{
    quelt_test::enterPrivateMountNamespace();
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
