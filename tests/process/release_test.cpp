// release_renderer in processes of their own: a window with everything the
// library makes, released, then a second one that starts as the first did
// and draws the same; and nothing the library allocated is left reachable.
#include <string>

#include "support.hpp"

namespace {

const std::string RELEASE_PROBE = VOSTREL_RELEASE_PROBE;

const std::string DRAWN = "[probe] quad 255 0 0, sprite 0 255 0, target 0 0 255, text 255 255 0\n";

using Release = OnXvfb;

// The second window logs exactly what the first logged: the windowing
// library started again, the shaders compiled again, texture and font
// numbers from 1 again.
TEST_F(Release, ASecondWindowStartsAndDrawsAsTheFirst)
{
    ChildResult result = run_child({{RELEASE_PROBE}, SOURCE_DIR, gl_env(xvfb.display)}, RUN_SECONDS);
    EXPECT_TRUE(result.exited && result.status == 0) << describe(result);
    ASSERT_GE(result.out.size(), DRAWN.size());
    const size_t log_size = result.out.size() - DRAWN.size();
    EXPECT_EQ(result.out.substr(log_size), DRAWN);
    const std::string log = result.out.substr(0, log_size);
    ASSERT_EQ(log.size() % 2, 0u) << log;
    EXPECT_EQ(log.substr(0, log.size() / 2), log.substr(log.size() / 2));
    EXPECT_EQ(log.find("[GLFW] Initialized successfully\n"), 0u) << log;
    EXPECT_EQ(result.err, "");
}

}  // namespace
