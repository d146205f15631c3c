// An application's own program and vertex array, bound between a flush made
// by a drawing function and the next draw, reach neither the library's draws
// nor the next frame.
#include <cstdlib>
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <glad/gl.h>

#include "batch.hpp"
#include "camera.hpp"
#include "quad.hpp"
#include "shaders.hpp"
#include "textures.hpp"
#include "uniform_buffer.hpp"
#include "xvfb_gl.hpp"

namespace {

// Draws whatever vertex array is bound, through the camera, in magenta: had
// our draw used it, the quads would show magenta.
const char* const APP_VERTEX =
    "#version 460 core\n"
    "layout(location = 0) in vec3 Position;\n"
    "layout(std140, binding = 0) uniform CameraBlock { mat4 view; mat4 projection; };\n"
    "void main() { gl_Position = projection * view * vec4(Position, 1.0); }\n";
const char* const APP_FRAGMENT =
    "#version 460 core\n"
    "out vec4 colour;\n"
    "void main() { colour = vec4(1.0, 0.0, 1.0, 1.0); }\n";

GLint bound(GLenum which)
{
    GLint name = -1;
    glGetIntegerv(which, &name);
    return name;
}

// Window pixels [left, right) x [top, bottom) that are not the colour.
int misses(const Pixels& pixels, int left, int top, int right, int bottom, Rgba colour)
{
    int count = 0;
    for (int y = top; y < bottom; y++)
        for (int x = left; x < right; x++) count += near_rgb(pixels.at(x, y), colour, 1) ? 0 : 1;
    return count;
}

class GlFrameFlush : public GlQuadBatchesTest {
protected:
    void SetUp() override
    {
        GlQuadBatchesTest::SetUp();
        if (HasFatalFailure()) return;
        start_stdout_capture();
        uint32_t vertex = compile_shader_text("app.vert", APP_VERTEX, GL_VERTEX_SHADER);
        uint32_t fragment = compile_shader_text("app.frag", APP_FRAGMENT, GL_FRAGMENT_SHADER);
        app_program = load_shader_program(vertex, fragment, 0u);
        std::string path = images.path + "/blue.png";
        write_png(path, 2, 2, std::vector<Rgba>(4, BLUE));
        blue = load_texture(path.c_str());
        stop_stdout_capture();
        ASSERT_NE(app_program, 0u);
        glCreateVertexArrays(1, &app_vao);
    }

    void TearDown() override
    {
        glUseProgram(0);
        glBindVertexArray(0);
        glDeleteProgram(app_program);
        glDeleteVertexArrays(1, &app_vao);
        GlCameraTest::TearDown();
    }

    // What the application does between two draws.
    void bind_own_program_and_vertex_array()
    {
        glUseProgram(app_program);
        glBindVertexArray(app_vao);
    }

    GLuint app_program = 0;
    GLuint app_vao = 0;
    Texture blue = 0;
    TempDir images;
};

// Red 4 x 4 quads, 26 to a row from (x, y).
void draw_red_quads(int first, int count, float x, float y)
{
    for (int q = first; q < first + count; q++)
        draw_quad({x + 2.0f + 4.0f * static_cast<float>(q % 26), y + 2.0f + 4.0f * static_cast<float>(q / 26)}, {4, 4},
                  {1, 0, 0, 1});
}

// 417 red quads over [0, 104) x [0, 68): the 417th flushes the first 416.
// Then the application binds its own, and 416 more quads over
// [0, 104) x [100, 164) make the next flush in the frame, then a green one.
TEST_F(GlFrameFlush, ColouredQuadsAfterAFullBatchDrawThroughTheirOwnProgram)
{
    draw_red_quads(0, 417, 0, 0);
    ASSERT_EQ(quad_batch->stats.draw_calls, 1u);
    // The one visible effect: our program and vertex array are still bound.
    EXPECT_EQ(bound(GL_CURRENT_PROGRAM), static_cast<GLint>(quad_batch->shader));
    EXPECT_EQ(bound(GL_VERTEX_ARRAY_BINDING), static_cast<GLint>(quad_batch->vao));

    bind_own_program_and_vertex_array();
    draw_red_quads(0, 416, 0, 100);
    ASSERT_EQ(quad_batch->stats.draw_calls, 2u);
    bind_own_program_and_vertex_array();
    draw_quad({400, 300}, {100, 100}, {0, 1, 0, 1});
    flush();
    EXPECT_EQ(bound(GL_CURRENT_PROGRAM), 0);
    EXPECT_EQ(bound(GL_VERTEX_ARRAY_BINDING), 0);
    Pixels pixels = read_pixels();
    EXPECT_EQ(misses(pixels, 0, 0, 104, 64, RED), 0) << "the first 416 quads";
    EXPECT_EQ(misses(pixels, 0, 64, 4, 68, RED), 0) << "the 417th quad";
    EXPECT_EQ(misses(pixels, 0, 100, 104, 164, RED), 0) << "the 416 quads drawn after the application's binds";
    EXPECT_EQ(misses(pixels, 350, 250, 450, 350, GREEN), 0) << "the quad drawn after the application's binds";

    // The next frame starts with nothing bound and draws as the first did.
    bind_own_program_and_vertex_array();
    glClear(GL_COLOR_BUFFER_BIT);
    draw_quad({200, 200}, {50, 50}, {0, 1, 0, 1});
    flush();
    EXPECT_EQ(bound(GL_CURRENT_PROGRAM), 0);
    EXPECT_EQ(bound(GL_VERTEX_ARRAY_BINDING), 0);
    pixels = read_pixels();
    EXPECT_EQ(misses(pixels, 175, 175, 225, 225, GREEN), 0) << "the next frame's quad";
    EXPECT_EQ(misses(pixels, 350, 250, 450, 350, {0, 0, 0, 255}), 0) << "the cleared frame";
}

// Blue 40 x 40 quads in 50-pixel cells, 16 to a row. The 33rd finds the
// units used up and flushes the 32 before it; then the application binds
// its own, and the 65th makes the next flush in the frame.
TEST_F(GlFrameFlush, TexturedQuadsAfterTheUnitsRunOutDrawThroughTheirOwnProgram)
{
    auto cell = [](int q) { return vec2{25.0f + 50.0f * static_cast<float>(q % 16), 25.0f + 50.0f * static_cast<float>(q / 16)}; };
    for (int q = 0; q < 33; q++) draw_texture(blue, cell(q), {40, 40}, {1, 1, 1, 1});
    ASSERT_EQ(texture_quad_batch->stats.draw_calls, 1u);
    EXPECT_EQ(bound(GL_CURRENT_PROGRAM), static_cast<GLint>(texture_quad_batch->shader));
    EXPECT_EQ(bound(GL_VERTEX_ARRAY_BINDING), static_cast<GLint>(texture_quad_batch->vao));

    bind_own_program_and_vertex_array();
    for (int q = 33; q < 65; q++) draw_texture(blue, cell(q), {40, 40}, {1, 1, 1, 1});
    ASSERT_EQ(texture_quad_batch->stats.draw_calls, 2u);
    bind_own_program_and_vertex_array();
    for (int q = 65; q < 70; q++) draw_texture(blue, cell(q), {40, 40}, {1, 1, 1, 1});
    flush();
    EXPECT_EQ(bound(GL_CURRENT_PROGRAM), 0);
    EXPECT_EQ(bound(GL_VERTEX_ARRAY_BINDING), 0);
    Pixels pixels = read_pixels();
    for (int q = 0; q < 70; q++) {
        vec2 c = cell(q);
        int x = static_cast<int>(c.x);
        int y = static_cast<int>(c.y);
        EXPECT_EQ(misses(pixels, x - 20, y - 20, x + 20, y + 20, BLUE), 0) << "quad " << q;
    }
}

}  // namespace
