// Built only into the sanitized build: the demo's scene for exactly 300
// frames, and the demo program itself, under AddressSanitizer, LeakSanitizer
// and UndefinedBehaviorSanitizer. Any report ends the process with the
// sanitizers' own exit status and text on standard error.
#include <string>

#include <gtest/gtest.h>

#include "reliability_support.hpp"

TEST(SanitizedRun, SceneRunsThreeHundredFramesWithoutAReport)
{
    ChildResult result =
        run_child({{PROBE_DIR "/scene_probe", "300"}, VOSTREL_SOURCE_DIR, gl_env(shared_display())}, 600);

    EXPECT_TRUE(result.exited && result.status == 0) << describe(result);
    EXPECT_EQ(result.err, "");
    EXPECT_NE(result.out.find("[probe] frames run: 300\n"), std::string::npos) << describe(result);
    EXPECT_EQ(debug_error_lines(result.out), std::vector<std::string>{});
}

// The demo has no frame counter of its own: it runs for five seconds of wall
// time before Escape, hundreds of frames on llvmpipe even under the
// sanitizers (the 300 counted frames are the scene test's).
TEST(SanitizedRun, DemoClosedWithEscapeExitsCleanly)
{
    std::string error;
    Child demo = start_child({{DEMO_PATH}, VOSTREL_SOURCE_DIR, gl_env(shared_display())}, &error);
    ASSERT_NE(demo.pid, 0) << error;

    std::string window = find_window(shared_display(), "vostrel", &demo, 60);
    if (window.empty()) FAIL() << "no window: " << describe(wait_child(&demo, 0));

    sleep_seconds(5);
    bool pressed = press_escape(shared_display(), window);
    ChildResult result = wait_child(&demo, 300);

    EXPECT_TRUE(pressed);
    EXPECT_TRUE(result.exited && result.status == 0) << describe(result);
    EXPECT_EQ(result.err, "");
    EXPECT_NE(result.out.find("[Texture 1, assets/cat.png] Loaded successfully"), std::string::npos)
        << describe(result);
    EXPECT_EQ(debug_error_lines(result.out), std::vector<std::string>{});
}
