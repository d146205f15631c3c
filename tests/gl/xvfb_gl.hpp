// Real-GL test harness: a private Xvfb, Mesa's llvmpipe at OpenGL 4.6 and the
// one 800 x 600 window, made once per test process and kept for every test.
//
// Register the environment from main (never from a static initialiser: test
// discovery runs the binaries at build time and must not start a server):
//
//     testing::InitGoogleTest(&argc, argv);
//     testing::AddGlobalTestEnvironment(new XvfbGlEnvironment);
//     int status = RUN_ALL_TESTS();
//     return gl_environment_failed() ? 1 : status;
//
// or link vostrel_gltest_main, which does exactly that. The second check is
// needed because GoogleTest skips every test when an environment fails to set
// up, and then reports success.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include <glad/gl.h>
#include <gtest/gtest.h>

#include "camera.hpp"
#include "canvas.hpp"
#include "display.hpp"
#include "draw_state.hpp"
#include "init.hpp"
#include "quad.hpp"
#include "test_support.hpp"
#include "textures.hpp"
#include "uniform_buffer.hpp"

// The window every test draws into, as create_window made it.
inline constexpr int GL_TEST_WIDTH = 800;
inline constexpr int GL_TEST_HEIGHT = 600;

class XvfbGlEnvironment : public testing::Environment {
public:
    void SetUp() override;
    void TearDown() override;

private:
    void start_xvfb();
    void stop_xvfb();

    Xvfb xvfb = {};
};

// True when the environment's set-up ran and did not finish: no server or no
// window.
bool gl_environment_failed();

// The window made by the environment; null before it is set up.
Window gl_test_window();

// GL_VIEWPORT as it stood right after create_window returned, before any
// test or reset touched it.
Viewport gl_test_initial_viewport();

struct Rgba {
    uint8_t r, g, b, a;
};

// Red, green and blue each within tolerance; alpha is not compared, since the
// framebuffer's alpha is blended too and nothing on screen shows it.
bool near_rgb(Rgba actual, Rgba expected, int tolerance);

std::ostream& operator<<(std::ostream& out, Rgba colour);

// The colours the tests draw and expect, and the tint that leaves a texture
// as it is.
inline constexpr Rgba RED = {255, 0, 0, 255};
inline constexpr Rgba GREEN = {0, 255, 0, 255};
inline constexpr Rgba BLUE = {0, 0, 255, 255};
inline constexpr Rgba WHITE = {255, 255, 255, 255};
inline constexpr Rgba BLACK = {0, 0, 0, 255};
inline constexpr vec4 OPAQUE = {1, 1, 1, 1};

// The back buffer in window coordinates: (0, 0) is the top-left pixel.
struct Pixels {
    int width;
    int height;
    std::vector<Rgba> data;  // row by row from the top

    Rgba at(int x, int y) const { return data[static_cast<size_t>(y) * width + x]; }
};

// Every pixel of [left, right) x [top, bottom) within tolerance of expected;
// a failure names what and the first pixel that missed.
void expect_area(const Pixels& pixels, int left, int top, int right, int bottom, Rgba expected, int tolerance,
                 const std::string& what);

// A texture made by create_texture from width x height texels, row by row
// from the top, its log line kept out of the output.
Texture quiet_texture(int width, int height, const std::vector<Rgba>& texels);

// quiet_texture filtered by nearest texel, so that each texel shows as
// itself however far it is scaled.
Texture nearest_texels(int width, int height, const std::vector<Rgba>& texels);

// Finishes the pending GL work and reads the whole back buffer as RGBA8.
Pixels read_pixels();

// Finishes the pending GL work and reads the target's texels, row 0 first:
// the rows draw_texture shows from the top.
Pixels read_target(const RenderTarget& target);

// The end of a frame: every batch flushed, then the back buffer.
Pixels end_frame();

// Destroys every registered batch and empties the registry, forgets both
// quad batches and the texture-unit limit, and puts back what tests may
// change (window size, viewport, program, texture units, uniform binding,
// debug output), so each test starts as a fresh process does right after
// create_window. Tests call setup_quads / setup_textures themselves.
void reset_renderer_state();

// Every real-GL test starts from reset_renderer_state().
class GlTest : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_NE(gl_test_window(), nullptr) << "no window: the GL environment failed";
        reset_renderer_state();
    }
};

// A test that draws through the orthographic camera as the demo wires it:
// the camera's matrices in the uniform buffer at binding point 0, and the
// window cleared.
class GlCameraTest : public GlTest {
protected:
    void SetUp() override
    {
        GlTest::SetUp();
        if (HasFatalFailure()) return;
        camera = create_camera({0.0f, 0.0f});
        camera_buffer = create_uniform_buffer(sizeof(CameraMatrices));
        update_camera(camera, gl_test_window());
        set_uniform_data(camera_buffer, camera->m);
        glClear(GL_COLOR_BUFFER_BIT);
    }

    void TearDown() override
    {
        if (camera != nullptr) {
            free(camera->m);
            free(camera);
        }
        free(camera_buffer);
    }

    Camera* camera = nullptr;
    UniformBuffer* camera_buffer = nullptr;
};

// A camera test with the coloured and the textured quad batches set up,
// coloured first as the tile-map example sets them up, their log lines
// kept out of the output.
class GlQuadBatchesTest : public GlCameraTest {
protected:
    void SetUp() override
    {
        GlCameraTest::SetUp();
        if (HasFatalFailure()) return;
        start_stdout_capture();
        setup_quads();
        setup_textures();
        stop_stdout_capture();
    }
};

// A camera test with the canvas set up, its log lines kept out of the
// output.
class GlCanvasTest : public GlCameraTest {
protected:
    void SetUp() override
    {
        GlCameraTest::SetUp();
        if (HasFatalFailure()) return;
        start_stdout_capture();
        setup_canvas();
        stop_stdout_capture();
    }
};

// Pumps window events until done() holds or five seconds pass; returns
// whether done() held.
template <typename Done>
bool poll_events_until(Done done)
{
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (!done()) {
        if (std::chrono::steady_clock::now() >= deadline) return false;
        glfwWaitEventsTimeout(0.01);
    }
    return true;
}

// A fresh directory under the test temp dir, removed with its contents when
// the record goes out of scope.
struct TempDir {
    std::string path;

    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
};

// Writes a width x height RGBA8 PNG, pixels row by row from the top.
void write_png(const std::string& path, int width, int height, const std::vector<Rgba>& pixels);
