// Built only into the sanitized build: the demo's scene for exactly 300
// frames, and the demo program itself, under AddressSanitizer, LeakSanitizer
// and UndefinedBehaviorSanitizer. Any report ends the process with the
// sanitizers' own exit status and text on standard error.
#include <chrono>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "child_process.hpp"

TEST(SanitizedRun, SceneRunsThreeHundredFramesWithoutAReport)
{
    ChildSpec spec;
    spec.argv = {PROBE_DIR "/scene_probe", "300"};
    spec.env = gl_environment(shared_display());
    spec.cwd = VOSTREL_SOURCE_DIR;
    spec.timeout_seconds = 600;
    ChildResult result = run_child(spec);

    EXPECT_TRUE(result.exited && result.status == 0) << describe(result);
    EXPECT_EQ(result.err, "");
    EXPECT_NE(result.out.find("[probe] frames run: 300\n"), std::string::npos) << describe(result);
    EXPECT_EQ(debug_error_lines(result.out), std::vector<std::string>{});
}

static ChildResult run_tool(const std::vector<std::string>& argv)
{
    ChildSpec spec;
    spec.argv = argv;
    spec.env = {"DISPLAY=" + shared_display()};
    spec.timeout_seconds = 60;
    return run_child(spec);
}

// The demo has no frame counter of its own: it runs for five seconds of wall
// time before Escape, hundreds of frames on llvmpipe even under the
// sanitizers (the 300 counted frames are the scene test's). Escape goes
// through XTEST and is held long enough for a frame to read the key state.
TEST(SanitizedRun, DemoClosedWithEscapeExitsCleanly)
{
    ChildSpec spec;
    spec.argv = {DEMO_PATH};
    spec.env = gl_environment(shared_display());
    spec.cwd = VOSTREL_SOURCE_DIR;
    spec.timeout_seconds = 300;
    RunningChild demo = start_child(spec);

    std::string window;
    for (int i = 0; i < 600 && window.empty(); i++) {
        ChildResult search = run_tool({"xdotool", "search", "--name", "^vostrel$"});
        if (search.exited && search.status == 0 && !search.out.empty()) window = split_lines(search.out)[0];
        if (window.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    ASSERT_FALSE(window.empty()) << describe(collect_child(&demo));

    std::this_thread::sleep_for(std::chrono::seconds(5));
    ChildResult press = run_tool({"xdotool", "windowfocus", "--sync", window, "keydown", "Escape"});
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    run_tool({"xdotool", "keyup", "Escape"});
    ChildResult result = collect_child(&demo);

    EXPECT_TRUE(press.exited && press.status == 0) << describe(press);
    EXPECT_TRUE(result.exited && result.status == 0) << describe(result);
    EXPECT_EQ(result.err, "");
    EXPECT_NE(result.out.find("[Texture 1, assets/cat.png] Loaded successfully"), std::string::npos)
        << describe(result);
    EXPECT_EQ(debug_error_lines(result.out), std::vector<std::string>{});
}
