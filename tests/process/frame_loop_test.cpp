// The frame loop and window start-up without the demo scene: a bare loop
// that only clears, a loop whose close flag is set before it starts, and an
// application that asks for its own context version first.
#include <regex>

#include "support.hpp"

using FrameLoop = OnXvfb;

TEST_F(FrameLoop, ClearsTheWholeWindowToBlackAndEndsWithStatus0OnEscape)
{
    start({{BARE_LOOP, "white-first"}, SOURCE_DIR, gl_env(xvfb.display)});
    std::string window = find_window(xvfb.display, "vostrel", &child, WINDOW_SECONDS);
    ASSERT_FALSE(window.empty()) << no_window_report();

    // The program presents a white frame before its loop starts: keep looking
    // until the loop's frames have replaced it.
    Image shot = {0, 0, {}};
    for (double waited = 0.0; waited < WINDOW_SECONDS; waited += 0.1) {
        shot = take_screenshot(xvfb.display, window);
        if (shot.width > 0 && count_pixels(shot).black == count_pixels(shot).total) break;
        sleep_seconds(0.1);
    }
    ASSERT_TRUE(press_escape(xvfb.display, window));
    ChildResult result = wait_child(&child, RUN_SECONDS);

    ASSERT_EQ(shot.width, 800);
    ASSERT_EQ(shot.height, 600);
    PixelCounts counts = count_pixels(shot);
    EXPECT_EQ(counts.black, counts.total) << counts.total - counts.black << " pixels are not black";

    ASSERT_TRUE(result.out.starts_with(WINDOW_LINES)) << result.out;
    EXPECT_TRUE(std::regex_match(result.out.substr(WINDOW_LINES.size()), std::regex("frames [1-9][0-9]*\n")))
        << result.out;
    EXPECT_EQ(result.err, "");
    EXPECT_TRUE(result.exited && result.status == 0) << describe_end(result);
}

TEST_F(FrameLoop, RunsNoFrameWhenTheCloseFlagIsSetBeforeTheLoop)
{
    ChildResult result = run_child({{BARE_LOOP, "closed"}, SOURCE_DIR, gl_env(xvfb.display)}, RUN_SECONDS);
    EXPECT_EQ(result.out, WINDOW_LINES + "frames 0\n");
    EXPECT_EQ(result.err, "");
    EXPECT_TRUE(result.exited && result.status == 0) << describe_end(result);
}

// The server's highest OpenGL decides what a 3.3 request gets: Mesa hands
// out the newest core version it has. Neither server can make a 4.6 context,
// so a window at all shows that create_window kept the 3.3 request.
struct ContextLimit {
    const char* name;
    std::vector<std::string> mesa_override;
    const char* context_line;
};

// Test names and failure messages show the case by its name.
void PrintTo(const ContextLimit& c, std::ostream* os) { *os << c.name; }

class ContextRequest : public OnXvfb, public ::testing::WithParamInterface<ContextLimit> {};

TEST_P(ContextRequest, EarlierInitKeepsItsVersionAndIsNotRepeated)
{
    const ContextLimit& limit = GetParam();
    std::vector<std::string> env = base_env();
    env.push_back("DISPLAY=" + xvfb.display);
    env.push_back("MESA_SHADER_CACHE_DISABLE=true");
    env.insert(env.end(), limit.mesa_override.begin(), limit.mesa_override.end());

    ChildResult result = run_child({{CONTEXT_PROBE}, SOURCE_DIR, env}, RUN_SECONDS);
    EXPECT_EQ(result.out, window_lines("3.3") + limit.context_line + "\n");
    EXPECT_EQ(result.err, "");
    EXPECT_TRUE(result.exited && result.status == 0) << describe_end(result);
}

INSTANTIATE_TEST_SUITE_P(
    FrameLoop, ContextRequest,
    ::testing::Values(
        ContextLimit{"ServerWithGl33", {"MESA_GL_VERSION_OVERRIDE=3.3", "MESA_GLSL_VERSION_OVERRIDE=330"}, "context 3.3 core"},
        ContextLimit{"ServerWithGl45", {}, "context 4.5 core"}),
    [](const ::testing::TestParamInfo<ContextLimit>& info) { return std::string(info.param.name); });
