// A window whose units are not its framebuffer's pixels (a scaled
// desktop): the windowing library's sizes faked, so that the draw state
// reads a window of one size in units and another in pixels, on recorded
// GL. Presenting a render target places it by the pixels, and
// window_to_target takes a point in units to the target pixel shown there.
// The fakes replace the windowing library's functions for this program
// alone; with no window set they answer as it does before any window.
#include <algorithm>
#include <cstring>
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <glad/gl.h>
#include <GLFW/glfw3.h>

#include "camera.hpp"
#include "canvas.hpp"
#include "canvas_internal.hpp"
#include "draw_state.hpp"
#include "recorded_gl.hpp"
#include "test_support.hpp"
#include "vmath.hpp"

namespace {

struct FakeWindow {
    bool on;
    int width, height;              // units
    int pixel_width, pixel_height;  // framebuffer pixels
};
FakeWindow fake_window = {};

}  // namespace

extern "C" {

GLFWwindow* glfwGetCurrentContext(void)
{
    return fake_window.on ? reinterpret_cast<GLFWwindow*>(&fake_window) : nullptr;
}

void glfwGetWindowSize(GLFWwindow* window, int* width, int* height)
{
    const bool ours = window == reinterpret_cast<GLFWwindow*>(&fake_window) && fake_window.on;
    if (width != nullptr) *width = ours ? fake_window.width : 0;
    if (height != nullptr) *height = ours ? fake_window.height : 0;
}

void glfwGetFramebufferSize(GLFWwindow* window, int* width, int* height)
{
    const bool ours = window == reinterpret_cast<GLFWwindow*>(&fake_window) && fake_window.on;
    if (width != nullptr) *width = ours ? fake_window.pixel_width : 0;
    if (height != nullptr) *height = ours ? fake_window.pixel_height : 0;
}

}  // extern "C"

namespace {

// A window of width x height units over pixel_width x pixel_height pixels
// showing a target of target_width x target_height: where it lies (in
// pixels), and the target pixel a window point (in units) shows.
struct ScaledWindow {
    const char* name;
    int width, height, pixel_width, pixel_height;
    int target_width, target_height;
    int left, top, scale;  // the target's placement, in framebuffer pixels
    vec2 window_point;
    vec2 target_point;
};

const ScaledWindow SCALED_WINDOWS[] = {
    // 800 x 600 pixels hold the target 8 times; (200, 150) units are pixel (400, 300).
    {"TwoPixelsAUnit", 400, 300, 800, 600, 100, 75, 0, 0, 8, {200, 150}, {50, 37.5f}},
    // 600 x 450 pixels hold a 100 px square 4 times, 100 px bars at the
    // sides and 25 px above and below; (100, 50) units are pixel (150, 75).
    {"ThreePixelsInTwoUnitsLetterboxed", 400, 300, 600, 450, 100, 100, 100, 25, 4, {100, 50}, {12.5f, 12.5f}},
    // 1000 x 750 pixels hold the target 6 times (where 400 x 300 would
    // hold it twice), 20 px bars at the sides, 15 px above and below.
    {"TwoAndAHalfPixelsAUnit", 400, 300, 1000, 750, 160, 120, 20, 15, 6, {200, 150}, {80, 60}},
    // A framebuffer of fewer pixels than the window has units.
    {"TwoUnitsAPixel", 800, 600, 400, 300, 200, 150, 0, 0, 2, {400, 300}, {100, 75}},
};

void PrintTo(const ScaledWindow& c, std::ostream* out)
{
    *out << c.name;
}

class ScaledWindows : public testing::TestWithParam<ScaledWindow> {
protected:
    void SetUp() override
    {
        const ScaledWindow& c = GetParam();
        recgl_fresh_library();
        fake_window = {true, c.width, c.height, c.pixel_width, c.pixel_height};
        recgl_setup_quietly(setup_canvas);
        // As create_window leaves it: the viewport over the framebuffer.
        glViewport(0, 0, c.pixel_width, c.pixel_height);
        start_stdout_capture();
        target = create_render_target(c.target_width, c.target_height);
        stop_stdout_capture();
        recgl.calls.clear();
    }
    void TearDown() override
    {
        destroy_render_target(&target);
        fake_window = {};
        recgl_fresh_library();
    }

    RenderTarget target = {};
};

// A corner of the quad present drew, through the matrices it drew with (as
// the GPU reads them: transposed), in framebuffer pixels from the top left.
vec2 framebuffer_pixel(const CanvasGpuVertex& v, const CameraMatrices& m, const ScaledWindow& c)
{
    const vec3 eye = vec3Transform({v.position.x, v.position.y, 0.0f}, mat4Transpose(m.view));
    const vec3 ndc = vec3Transform(eye, mat4Transpose(m.projection));
    return {(ndc.x + 1.0f) * 0.5f * static_cast<float>(c.pixel_width),
            (1.0f - ndc.y) * 0.5f * static_cast<float>(c.pixel_height)};
}

}  // namespace

TEST_P(ScaledWindows, PresentPlacesTheTargetByTheFramebuffersPixels)
{
    const ScaledWindow& c = GetParam();
    present_render_target(&target);
    std::vector<GlCall> uploads = recgl_calls_named("glNamedBufferSubData");
    CameraMatrices matrices = {};
    std::vector<CanvasGpuVertex> quad;
    for (const GlCall& upload : uploads) {
        if (upload.bytes.size() == sizeof matrices) memcpy(&matrices, upload.bytes.data(), sizeof matrices);
        if (upload.bytes.size() == 4 * sizeof(CanvasGpuVertex)) {
            quad.resize(4);
            memcpy(quad.data(), upload.bytes.data(), upload.bytes.size());
        }
    }
    ASSERT_EQ(quad.size(), 4u) << "present drew no quad of its own";
    float left = 1e9f, top = 1e9f, right = -1e9f, bottom = -1e9f;
    for (const CanvasGpuVertex& v : quad) {
        const vec2 at = framebuffer_pixel(v, matrices, c);
        left = std::min(left, at.x);
        top = std::min(top, at.y);
        right = std::max(right, at.x);
        bottom = std::max(bottom, at.y);
    }
    EXPECT_NEAR(left, c.left, 1e-3);
    EXPECT_NEAR(top, c.top, 1e-3);
    EXPECT_NEAR(right, c.left + c.target_width * c.scale, 1e-3);
    EXPECT_NEAR(bottom, c.top + c.target_height * c.scale, 1e-3);
    // The framebuffer's viewport, as it was.
    EXPECT_EQ(recgl.viewport[2], c.pixel_width);
    EXPECT_EQ(recgl.viewport[3], c.pixel_height);
}

TEST_P(ScaledWindows, WindowToTargetTakesUnitsToTheTargetPixelShownThere)
{
    const ScaledWindow& c = GetParam();
    const vec2 at = window_to_target(&target, c.window_point);
    EXPECT_FLOAT_EQ(at.x, c.target_point.x);
    EXPECT_FLOAT_EQ(at.y, c.target_point.y);
    // The target's corners are where present puts them, in units.
    const float units_a_pixel = static_cast<float>(c.width) / static_cast<float>(c.pixel_width);
    const vec2 corner = window_to_target(&target, {c.left * units_a_pixel, c.top * units_a_pixel});
    EXPECT_NEAR(corner.x, 0.0f, 1e-4);
    EXPECT_NEAR(corner.y, 0.0f, 1e-4);
    const vec2 far = window_to_target(&target, {(c.left + c.target_width * c.scale) * units_a_pixel,
                                                (c.top + c.target_height * c.scale) * units_a_pixel});
    EXPECT_NEAR(far.x, c.target_width, 1e-4);
    EXPECT_NEAR(far.y, c.target_height, 1e-4);
}

INSTANTIATE_TEST_SUITE_P(WindowScale, ScaledWindows, testing::ValuesIn(SCALED_WINDOWS),
                         [](const testing::TestParamInfo<ScaledWindow>& info) { return std::string(info.param.name); });
