// The demo as a user runs it: its whole log, its exit status, and what its
// window shows, on a private X server.
#include <filesystem>

#include "support.hpp"

namespace {

// A picture of the window once the first frame has been presented: before
// that the window shows whatever the server had there.
Image wait_for_cats(const std::string& display, const std::string& window, double timeout_seconds)
{
    Image shot = {0, 0, {}};
    for (double waited = 0.0; waited < timeout_seconds; waited += 0.1) {
        shot = take_screenshot(display, window);
        if (shot.width > 0 && count_pixels(shot).cat > count_pixels(shot).total * 2 / 5) break;
        sleep_seconds(0.1);
    }
    return shot;
}

}  // namespace

using Demo = OnXvfb;

TEST_F(Demo, DrawsMovingCatsLogsItsStartUpAndEndsWithStatus0OnEscape)
{
    start({{DEMO}, SOURCE_DIR, gl_env(xvfb.display)});
    std::string window = find_window(xvfb.display, "vostrel", &child, WINDOW_SECONDS);
    ASSERT_FALSE(window.empty()) << no_window_report();

    Image first = wait_for_cats(xvfb.display, window, WINDOW_SECONDS);
    // Frames are not paced: thousands of them pass before the next picture.
    sleep_seconds(0.3);
    Image second = take_screenshot(xvfb.display, window);
    ASSERT_TRUE(press_escape(xvfb.display, window));
    ChildResult result = wait_child(&child, RUN_SECONDS);

    EXPECT_EQ(result.out, WINDOW_LINES + TEXTURED_PROGRAM_LINES + CAT_LOADED_LINE);
    EXPECT_EQ(result.err, "");
    EXPECT_TRUE(result.exited && result.status == 0) << describe_end(result);

    {
        SCOPED_TRACE("first screenshot");
        expect_cats(first);
    }
    {
        SCOPED_TRACE("second screenshot");
        expect_cats(second);
    }
    // The copies jump to new random places every frame.
    EXPECT_GT(count_differing_pixels(first, second), first.width * first.height / 5)
        << "the two screenshots are (nearly) the same: the cats do not move";
}

TEST_F(Demo, EndsWithStatus0WhenTheWindowManagerAsksItToClose)
{
    start({{DEMO}, SOURCE_DIR, gl_env(xvfb.display)});
    std::string window = find_window(xvfb.display, "vostrel", &child, WINDOW_SECONDS);
    ASSERT_FALSE(window.empty()) << no_window_report();
    // Once cats are on screen the loop is running.
    ASSERT_GT(wait_for_cats(xvfb.display, window, WINDOW_SECONDS).width, 0);

    std::vector<std::string> env = base_env();
    env.push_back("DISPLAY=" + xvfb.display);
    ChildResult request = run_child({{CLOSE_REQUEST, window}, "", env}, RUN_SECONDS);
    ASSERT_TRUE(request.exited && request.status == 0) << request.err;
    ChildResult result = wait_child(&child, RUN_SECONDS);

    EXPECT_EQ(result.out, WINDOW_LINES + TEXTURED_PROGRAM_LINES + CAT_LOADED_LINE);
    EXPECT_EQ(result.err, "");
    EXPECT_TRUE(result.exited && result.status == 0) << describe_end(result);
}

// Start-up refused before the scene: no display at all, a server whose
// OpenGL stops at 4.5, or a window whose OpenGL entry points are not found.
struct StartupFailure {
    const char* name;
    bool with_display;
    bool with_gl46;
    std::string out;
    std::string preload = "";  // a library preloaded into the demo
};

// Test names and failure messages show the case by its name.
void PrintTo(const StartupFailure& c, std::ostream* os) { *os << c.name; }

class DemoStartup : public OnXvfb, public ::testing::WithParamInterface<StartupFailure> {};

TEST_P(DemoStartup, PrintsTheFailureLineAndEndsWithStatus255)
{
    const StartupFailure& failure = GetParam();
    std::vector<std::string> env = gl_env(xvfb.display);
    if (!failure.with_display) env = without_var(without_var(env, "DISPLAY"), "WAYLAND_DISPLAY");
    if (!failure.with_gl46) env = without_var(without_var(env, "MESA_GL_VERSION_OVERRIDE"), "MESA_GLSL_VERSION_OVERRIDE");
    if (!failure.preload.empty()) {
        env.push_back("LD_PRELOAD=" + failure.preload);
        // A sanitized demo insists on its runtime coming first otherwise.
        std::string asan = "ASAN_OPTIONS=verify_asan_link_order=0";
        for (const std::string& var : env)
            if (var.starts_with("ASAN_OPTIONS=")) asan += ":" + var.substr(13);
        env = without_var(env, "ASAN_OPTIONS");
        env.push_back(asan);
    }

    ChildResult result = run_child({{DEMO}, SOURCE_DIR, env}, RUN_SECONDS);
    EXPECT_EQ(result.out, failure.out);
    EXPECT_EQ(result.err, "");
    EXPECT_TRUE(result.exited && result.status == 255) << describe_end(result);
}

INSTANTIATE_TEST_SUITE_P(
    Demo, DemoStartup,
    ::testing::Values(StartupFailure{"NoDisplay", false, true, "[GLFW] Failed to initialize\n"},
                      StartupFailure{"OnlyGl45", true, false,
                                     glfw_started_lines() + "[GLFW] Failed to create window\n"},
                      StartupFailure{"NoGlEntryPoints", true, true,
                                     glfw_started_lines() + "[GLFW] Window created successfully\n"
                                                            "[GLAD] Failed to initialize\n",
                                     NO_GL_ENTRY_POINTS}),
    [](const ::testing::TestParamInfo<StartupFailure>& info) { return std::string(info.param.name); });

// The demo run in a copy of assets/ with one file missing or damaged.
enum class Damage { REMOVE, REPLACE, TRUNCATE };

struct AssetFault {
    const char* name;
    const char* file;
    Damage damage;
    std::string content;  // REPLACE: the new text; TRUNCATE: unused
    std::string out;
    std::string err;
    int status;
};

// Test names and failure messages show the case by its name.
void PrintTo(const AssetFault& c, std::ostream* os) { *os << c.name; }

class DemoAssets : public OnXvfb, public ::testing::WithParamInterface<AssetFault> {
protected:
    void SetUp() override
    {
        OnXvfb::SetUp();
        work_dir = make_temp_dir("assets");
        std::filesystem::copy(SOURCE_DIR + "/assets", work_dir + "/assets", std::filesystem::copy_options::recursive);
    }

    void TearDown() override
    {
        remove_tree(work_dir);
        OnXvfb::TearDown();
    }

    std::string work_dir;
};

TEST_P(DemoAssets, EndsDuringSetUpWithItsLineAndStatus)
{
    const AssetFault& fault = GetParam();
    std::string path = work_dir + "/assets/" + fault.file;
    switch (fault.damage) {
    case Damage::REMOVE: std::filesystem::remove(path); break;
    case Damage::REPLACE: write_file(path, fault.content); break;
    case Damage::TRUNCATE: write_file(path, read_file(path).substr(0, 1000)); break;
    }

    ChildResult result = run_child({{DEMO}, work_dir, gl_env(xvfb.display)}, RUN_SECONDS);
    EXPECT_EQ(result.out, fault.out);
    EXPECT_EQ(result.err, fault.err);
    EXPECT_TRUE(result.exited && result.status == fault.status) << describe_end(result);
}

// Mesa's compile log, which the debug output reports as well.
const std::string UNDECLARED_LOG = "0:3(24): error: `undefined_name' undeclared\n";
const std::string MISSING_INPUT_LOG =
    "error: fragment shader input `v_missing' has no matching output in the previous stage\n";

INSTANTIATE_TEST_SUITE_P(
    Demo, DemoAssets,
    ::testing::Values(
        AssetFault{"MissingImage", "cat.png", Damage::REMOVE, "",
                   WINDOW_LINES + TEXTURED_PROGRAM_LINES +
                       "[Texture 1, assets/cat.png] Failed to load image data: can't fopen\n",
                   "", 255},
        AssetFault{"TextInsteadOfImage", "cat.png", Damage::REPLACE, "not a picture\n",
                   WINDOW_LINES + TEXTURED_PROGRAM_LINES +
                       "[Texture 1, assets/cat.png] Failed to load image data: unknown image type\n",
                   "", 255},
        // The header still reads; the pixel data runs out.
        AssetFault{"TruncatedImage", "cat.png", Damage::TRUNCATE, "",
                   WINDOW_LINES + TEXTURED_PROGRAM_LINES +
                       "[Texture 1, assets/cat.png] Failed to load image data: PNG file is truncated\n",
                   "", 255},
        AssetFault{"MissingFragmentShader", "texture.frag", Damage::REMOVE, "", WINDOW_LINES,
                   "Error: could not open file assets/texture.frag\n", 1},
        // The fragment shader is compiled before the vertex file is read.
        AssetFault{"MissingVertexShader", "texture.vert", Damage::REMOVE, "",
                   WINDOW_LINES + "[Shader 1, assets/texture.frag] Compiled successfully\n",
                   "Error: could not open file assets/texture.vert\n", 1},
        AssetFault{"FragmentShaderDoesNotCompile", "texture.frag", Damage::REPLACE,
                   "#version 460 core\n"
                   "out vec4 colour;\n"
                   "void main() { colour = undefined_name; }\n",
                   WINDOW_LINES + "[SHADER COMPILER] ERROR (HIGH): 1, " + UNDECLARED_LOG +
                       "[Shader 1, assets/texture.frag] Failed to compile: " + UNDECLARED_LOG + "\n",
                   "", 255},
        AssetFault{"ProgramDoesNotLink", "texture.frag", Damage::REPLACE,
                   "#version 460 core\n"
                   "in vec4 v_missing;\n"
                   "out vec4 colour;\n"
                   "void main() { colour = v_missing; }\n",
                   WINDOW_LINES +
                       "[Shader 1, assets/texture.frag] Compiled successfully\n"
                       "[Shader 2, assets/texture.vert] Compiled successfully\n"
                       "[Shader 2] Attached to program 3\n"
                       "[Shader 1] Attached to program 3\n"
                       "[Program 3] Failed to link: " +
                       MISSING_INPUT_LOG + "\n",
                   "", 255}),
    [](const ::testing::TestParamInfo<AssetFault>& info) { return std::string(info.param.name); });
