// The main of real-GL test programs: the environment is registered here, not
// in a static initialiser, so listing the tests starts no server.
#include <gtest/gtest.h>

#include "xvfb_gl.hpp"

int main(int argc, char** argv)
{
    testing::InitGoogleTest(&argc, argv);
    testing::AddGlobalTestEnvironment(new XvfbGlEnvironment);
    int status = RUN_ALL_TESTS();
    // GoogleTest skips the tests of a failed environment and still exits 0.
    return gl_environment_failed() ? 1 : status;
}
