// Misuse that would crash through a null OpenGL entry point or a null
// pointer ends with an assertion naming what is missing: every function that
// calls OpenGL before create_window has loaded it, and set_uniform_data
// without a buffer or data. Each case dies in a freshly started copy of
// this program, whose entry points nothing has loaded.
#include <cmath>
#include <csignal>
#include <functional>
#include <ostream>
#include <string>

#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "batch.hpp"
#include "debugging.hpp"
#include "quad.hpp"
#include "recorded_gl.hpp"
#include "renderer.hpp"
#include "shaders.hpp"
#include "textures.hpp"
#include "uniform_buffer.hpp"

using testing::AllOf;
using testing::ContainsRegex;
using testing::HasSubstr;
using testing::KilledBySignal;

namespace {

struct Misuse {
    const char* name;
    bool gl_loaded;              // the stubs are loaded before the call
    std::function<void()> call;  // a real file where one is read, so only the check stops it
    const char* function;        // in the assertion report, after a space or "*" and before "("
    const char* file;
    const char* message;
};

std::ostream& operator<<(std::ostream& out, const Misuse& misuse) { return out << misuse.name; }

const char* const NO_WINDOW = "OpenGL is not loaded, was create_window() called?";
const char* const NO_QUADS = "quad_batch is null, was setup_quads() called?";
const char* const NO_TEXTURES = "texture_quad_batch is null, was setup_textures() called?";
float camera_matrices[32] = {};

const Misuse MISUSES[] = {
    {"SetupQuads", false, [] { setup_quads(); }, "setup_quads", "src/quad.cpp", NO_WINDOW},
    {"SetupTextures", false, [] { setup_textures(); }, "setup_textures", "src/textures.cpp", NO_WINDOW},
    {"CreateBatch", false, [] { create_batch(sizeof(QuadVertex), 6); }, "create_batch", "src/batch.cpp", NO_WINDOW},
    {"BatchBindAttribs", false,
     [] {
         RenderBatch batch = {};
         batch_add_attrib(&batch, {GL_FLOAT, sizeof(float), 3});
         batch_bind_attribs(&batch);
     },
     "batch_bind_attribs", "src/batch.cpp", NO_WINDOW},
    {"CompileShader", false, [] { compile_shader("assets/quad.vert", GL_VERTEX_SHADER); }, "compile_shader",
     "src/shaders.cpp", NO_WINDOW},
    {"CompileShaderText", false, [] { compile_shader_text("text", "void main() {}", GL_VERTEX_SHADER); },
     "compile_shader_text", "src/shaders.cpp", NO_WINDOW},
    {"LoadShaderProgram", false, [] { load_shader_program(1u, 2u, 0u); }, "load_shader_program_ids",
     "src/shaders.cpp", NO_WINDOW},
    {"LoadTexture", false, [] { load_texture("assets/cat.png"); }, "load_texture", "src/textures.cpp", NO_WINDOW},
    {"CreateTexture", false,
     [] {
         const unsigned char texel[4] = {255, 255, 255, 255};
         create_texture(1, 1, texel);
     },
     "create_texture", "src/texture_objects.cpp", NO_WINDOW},
    {"CreateUniformBuffer", false, [] { create_uniform_buffer(sizeof camera_matrices); }, "create_uniform_buffer",
     "src/uniform_buffer.cpp", NO_WINDOW},
    {"SetUniformData", false,
     [] {
         UniformBuffer buffer = {sizeof camera_matrices, 1};
         set_uniform_data(&buffer, camera_matrices);
     },
     "set_uniform_data", "src/uniform_buffer.cpp", NO_WINDOW},
    {"Flush", false, [] { flush(); }, "flush", "src/batch.cpp", NO_WINDOW},
    {"RendererDraw", false, [] { renderer_draw(1, 6); }, "renderer_draw", "src/renderer.cpp", NO_WINDOW},
    {"EnableDebugging", false, [] { enable_debugging(); }, "enable_debugging", "src/debugging.cpp", NO_WINDOW},
    // Drawing needs its batch, whose set-up is what is named, in the report
    // of the very function the program called.
    {"DrawQuad", false, [] { draw_quad({1, 1}, {1, 1}, {1, 1, 1, 1}); }, "draw_quad", "src/quad.cpp", NO_QUADS},
    {"DrawQuadTrans", false, [] { draw_quad_trans(mat4Identity(), {1, 1, 1, 1}); }, "draw_quad_trans",
     "src/quad.cpp", NO_QUADS},
    {"DrawTexture", false, [] { draw_texture(1, {1, 1}, {1, 1}, {1, 1, 1, 1}); }, "draw_texture", "src/textures.cpp",
     NO_TEXTURES},
    {"DrawTextureTrans", false, [] { draw_texture_trans(1, mat4Identity(), {1, 1, 1, 1}); }, "draw_texture_trans",
     "src/textures.cpp", NO_TEXTURES},
    {"DrawTextureRegion", false, [] { draw_texture_region(1, {0, 0, 1, 1}, {1, 1}, {1, 1}, {1, 1, 1, 1}); },
     "draw_texture_region", "src/textures.cpp", NO_TEXTURES},
    {"DrawTextureRegionTrans", false,
     [] { draw_texture_region_trans(1, {0, 0, 1, 1}, mat4Identity(), {1, 1, 1, 1}); }, "draw_texture_region_trans",
     "src/textures.cpp", NO_TEXTURES},
    // Input that is not finite takes the matrix branch, which checks too.
    {"DrawQuadNotFinite", false, [] { draw_quad({NAN, 1}, {1, 1}, {1, 1, 1, 1}); }, "draw_quad", "src/quad.cpp",
     NO_QUADS},
    {"DrawTextureNotFinite", false, [] { draw_texture(1, {1, 1}, {INFINITY, 1}, {1, 1, 1, 1}); }, "draw_texture",
     "src/textures.cpp", NO_TEXTURES},
    {"DrawTextureRegionNotFinite", false, [] { draw_texture_region(1, {0, 0, 1, 1}, {NAN, 1}, {1, 1}, {1, 1, 1, 1}); },
     "draw_texture_region", "src/textures.cpp", NO_TEXTURES},
    {"SetUniformDataWithoutBuffer", true, [] { set_uniform_data(nullptr, camera_matrices); }, "set_uniform_data",
     "src/uniform_buffer.cpp", "buffer is null, was create_uniform_buffer() called?"},
    {"SetUniformDataWithoutData", true,
     [] {
         UniformBuffer buffer = {sizeof camera_matrices, 1};
         set_uniform_data(&buffer, nullptr);
     },
     "set_uniform_data", "src/uniform_buffer.cpp", "data is null"},
};

class MisuseDeathTest : public testing::TestWithParam<Misuse> {
protected:
    void SetUp() override
    {
        // The child starts this program afresh instead of forking this
        // process, in which an earlier test may have loaded the stubs.
        GTEST_FLAG_SET(death_test_style, "threadsafe");
        ASSERT_EQ(chdir(VOSTREL_SOURCE_DIR), 0);
    }
};

TEST_P(MisuseDeathTest, AbortsWithTheMissingCallNamed)
{
    const Misuse& misuse = GetParam();
    auto run = [&] {
        if (misuse.gl_loaded) recgl_load();
        misuse.call();
    };
    EXPECT_EXIT(run(), KilledBySignal(SIGABRT),
                AllOf(HasSubstr(misuse.message), ContainsRegex(std::string("[ *]vostrel::") + misuse.function + "\\("),
                      HasSubstr(misuse.file)));
}

INSTANTIATE_TEST_SUITE_P(BeforeTheWindowOrWithoutData, MisuseDeathTest, testing::ValuesIn(MISUSES),
                         [](const testing::TestParamInfo<Misuse>& info) { return std::string(info.param.name); });

}  // namespace
