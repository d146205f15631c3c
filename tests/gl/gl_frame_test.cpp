// The frame module's drawing side as llvmpipe shows it: clear_surface over
// the whole window or target whatever the scissor, after what was drawn
// before it, and drawing in the window with no camera of the program's.
#include <vector>

#include <gtest/gtest.h>

#include <glad/gl.h>

#include "camera.hpp"
#include "canvas.hpp"
#include "draw_state.hpp"
#include "frame.hpp"
#include "uniform_buffer.hpp"
#include "xvfb_gl.hpp"

namespace {

const vec4 RED_COLOUR = {1, 0, 0, 1};
const vec4 GREEN_COLOUR = {0, 1, 0, 1};

// A fresh library with the canvas set up and nothing bound at binding
// point 0: no camera, no uniform buffer.
class GlFrame : public GlTest {
protected:
    void SetUp() override
    {
        GlTest::SetUp();
        if (HasFatalFailure()) return;
        start_stdout_capture();
        setup_canvas();
        stop_stdout_capture();
    }

    static GLint uniform_binding()
    {
        GLint bound = -1;
        glGetIntegeri_v(GL_UNIFORM_BUFFER_BINDING, 0, &bound);
        return bound;
    }
};

// The quads drawn before the clear are drawn first and cleared over; the
// clear covers the whole window though a scissor is set, and the scissor
// still clips what is drawn after it.
TEST_F(GlFrame, ClearSurfaceCoversTheWholeWindowWhateverTheScissor)
{
    ASSERT_TRUE(window_open(gl_test_window()));
    set_scissor({100, 50, 200, 100});
    canvas_rect({400, 300}, {800, 600}, RED_COLOUR);
    clear_surface({0, 0, 1, 1});
    Pixels cleared = end_frame();
    expect_area(cleared, 0, 0, 800, 600, BLUE, 0, "the window after clear_surface");

    canvas_rect({400, 300}, {800, 600}, GREEN_COLOUR);
    Pixels drawn = end_frame();
    expect_area(drawn, 100, 50, 300, 150, GREEN, 0, "inside the scissor");
    expect_area(drawn, 0, 0, 800, 50, BLUE, 0, "above the scissor");
    expect_area(drawn, 300, 50, 800, 600, BLUE, 0, "right of the scissor");
    clear_scissor();
}

// In a target the whole texture is cleared, the colour premultiplied as
// the target holds it, with the target's scissor set and the window's too.
TEST_F(GlFrame, ClearSurfaceCoversTheWholeTargetPremultipliedWhateverTheScissor)
{
    ASSERT_TRUE(window_open(gl_test_window()));
    RenderTarget target = quiet_render_target(40, 30);
    set_scissor({0, 0, 10, 10});
    begin_render_target(&target);
    canvas_rect({20, 15}, {40, 30}, GREEN_COLOUR);
    set_scissor({5, 5, 10, 10});
    clear_surface({1, 0, 0, 0.5f});
    canvas_rect({20, 15}, {40, 30}, GREEN_COLOUR);
    end_render_target();
    flush();
    glFinish();
    std::vector<Rgba> texels(40 * 30);
    glGetTextureImage(target.texture, 0, GL_RGBA, GL_UNSIGNED_BYTE, static_cast<GLsizei>(texels.size() * 4),
                      texels.data());
    int misses = 0;
    for (int y = 0; y < 30; y++)
        for (int x = 0; x < 40; x++) {
            bool clipped_in = x >= 5 && x < 15 && y >= 5 && y < 15;
            Rgba expected = clipped_in ? Rgba{0, 255, 0, 255} : Rgba{128, 0, 0, 128};
            Rgba t = texels[static_cast<size_t>(y) * 40 + x];
            misses += near_rgb(t, expected, 1) && std::abs(t.a - expected.a) <= 1 ? 0 : 1;
        }
    EXPECT_EQ(misses, 0) << "texels that are not the premultiplied clear or the clipped square";
    clear_scissor();
    destroy_render_target(&target);
}

// Nothing bound at binding point 0: the frame binds the library's window
// matrices, window units with y down, and they follow a resize.
TEST_F(GlFrame, DrawingWithNoCameraDrawsInWindowUnitsAndFollowsAResize)
{
    ASSERT_EQ(uniform_binding(), 0);
    ASSERT_TRUE(window_open(gl_test_window()));
    EXPECT_NE(uniform_binding(), 0) << "no matrices bound";
    clear_surface({0, 0, 0, 1});
    canvas_rect({110, 60}, {20, 20}, RED_COLOUR);  // (100, 50) to (120, 70)
    Pixels pixels = end_frame();
    expect_area(pixels, 100, 50, 120, 70, RED, 0, "the square");
    expect_area(pixels, 0, 0, 800, 50, BLACK, 0, "above the square");
    expect_area(pixels, 120, 0, 800, 600, BLACK, 0, "right of the square");

    glfwSetWindowSize(gl_test_window(), 640, 400);
    ASSERT_TRUE(poll_events_until([] { return current_viewport() == Viewport{0, 0, 640, 400}; }));
    ASSERT_TRUE(window_open(gl_test_window()));
    clear_surface({0, 0, 0, 1});
    canvas_rect({630, 390}, {20, 20}, GREEN_COLOUR);  // the bottom-right corner
    Pixels resized = end_frame();
    ASSERT_EQ(resized.width, 640);
    expect_area(resized, 620, 380, 640, 400, GREEN, 0, "the square in the corner");
    expect_area(resized, 0, 0, 640, 380, BLACK, 0, "above the corner");
}

// A program's own buffer at binding point 0 stays there, and what it holds
// places the quads; a render target in between puts it back.
TEST_F(GlFrame, AProgramsOwnMatricesAreKept)
{
    Camera* camera = create_camera({300.0f, 200.0f});  // everything moved by (300, 200)
    UniformBuffer* buffer = create_uniform_buffer(sizeof(CameraMatrices));
    update_camera(camera, gl_test_window());
    set_uniform_data(buffer, camera->m);

    ASSERT_TRUE(window_open(gl_test_window()));
    EXPECT_EQ(uniform_binding(), static_cast<GLint>(buffer->ubo));
    RenderTarget target = quiet_render_target(8, 8);
    begin_render_target(&target);
    end_render_target();
    EXPECT_EQ(uniform_binding(), static_cast<GLint>(buffer->ubo));
    clear_surface({0, 0, 0, 1});
    canvas_rect({10, 10}, {20, 20}, RED_COLOUR);
    Pixels pixels = end_frame();
    expect_area(pixels, 300, 200, 320, 220, RED, 0, "the square, moved by the program's camera");
    expect_area(pixels, 0, 0, 20, 20, BLACK, 0, "where the library's matrices would put it");

    destroy_render_target(&target);
    free(camera->m);
    free(camera);
    free(buffer);
}

}  // namespace
