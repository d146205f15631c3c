// The GL calls of each draw-state change: the batches' pending quads drawn
// first, then the change's own calls, none for a change that changes
// nothing; a frame that uses none of the state functions makes the calls it
// always made. Misuse ends with an assertion that names it, a bad target
// size with one line and status 255.
#include <algorithm>
#include <cfloat>
#include <csignal>
#include <cstring>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "batch.hpp"
#include "camera.hpp"
#include "canvas.hpp"
#include "draw_state.hpp"
#include "events.hpp"
#include "quad.hpp"
#include "recgl_draw_state.hpp"
#include "recorded_gl.hpp"
#include "textures.hpp"
#include "uniform_buffer.hpp"

using testing::AllOf;
using testing::Eq;
using testing::ExitedWithCode;
using testing::HasSubstr;
using testing::KilledBySignal;
using Texts = std::vector<std::string>;

namespace {

std::string n(uint64_t v)
{
    return std::to_string(v);
}

// The program a draw of the batch uses when all its quads have one texture,
// as every draw here has: the one-unit form of the textured batches.
uint32_t one_texture_program(const RenderBatch* batch)
{
    if (batch == texture_quad_batch) return static_cast<const TextureQuadBatchData*>(batch->data)->one_unit_program;
    if (batch == canvas_batch) return static_cast<const CanvasBatchData*>(batch->data)->one_unit_program;
    return batch->shader;
}

// What a flush within the frame makes: program, upload, vertex array, draw.
Texts drawing(const RenderBatch* batch, uint32_t vertices)
{
    return {"glUseProgram(" + n(one_texture_program(batch)) + ")",
            "glNamedBufferSubData(" + n(batch->vbo) + ", 0, " + n(vertices * batch->vertex_size) + ")",
            "glBindVertexArray(" + n(batch->vao) + ")", "glDrawArrays(4, 0, " + n(vertices) + ")"};
}

const Texts unbinding = {"glBindVertexArray(0)", "glUseProgram(0)"};

std::string blend(GLenum a, GLenum b, GLenum c, GLenum d)
{
    return "glBlendFuncSeparate(" + n(a) + ", " + n(b) + ", " + n(c) + ", " + n(d) + ")";
}

std::string scissor(int x, int y, int w, int h)
{
    return "glScissor(" + std::to_string(x) + ", " + std::to_string(y) + ", " + std::to_string(w) + ", " +
           std::to_string(h) + ")";
}

// Without a window of the windowing library the window's size is its
// viewport, which a window rectangle reads.
const std::string VIEWPORT_QUERY = "glGetIntegerv(" + n(GL_VIEWPORT) + ")";
const std::string ENABLE_SCISSOR = "glEnable(" + n(GL_SCISSOR_TEST) + ")";
const std::string DISABLE_SCISSOR = "glDisable(" + n(GL_SCISSOR_TEST) + ")";
const std::string WINDOW_ALPHA = blend(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
const std::string TARGET_ALPHA = blend(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_ONE, GL_ONE_MINUS_SRC_ALPHA);

std::vector<float> floats_of(const std::string& bytes)
{
    std::vector<float> floats(bytes.size() / sizeof(float));
    memcpy(floats.data(), bytes.data(), floats.size() * sizeof(float));
    return floats;
}

class DrawStateCalls : public RecglDrawStateTest {
protected:
    static void a_quad_of_each() {
        draw_quad({1, 1}, {1, 1}, {1, 1, 1, 1});
        draw_texture(9, {1, 1}, {1, 1}, {1, 1, 1, 1});
    }
};

}  // namespace

// The demo's frame, and a resize between frames: exactly the calls they
// made before there was any draw state.
TEST_F(DrawStateCalls, AFrameThatUsesNoneOfTheStateFunctionsMakesTheCallsItAlwaysMade)
{
    float matrices[32] = {};
    UniformBuffer buffer = {sizeof matrices, 77};
    for (int frame = 0; frame < 2; frame++) {
        recgl.calls.clear();
        set_uniform_data(&buffer, matrices);
        glClearColor(0, 0, 0, 1);
        glClear(GL_COLOR_BUFFER_BIT);
        for (int i = 0; i < 32; i++) draw_texture(9, {1, 1}, {500, 500}, {1, 1, 1, 1});
        flush();
        Texts expected = {"glNamedBufferSubData(77, 0, 128)", "glClearColor(0, 0, 0, 1)", "glClear(16384)"};
        for (int i = 0; i < 32; i++) expected.push_back("glBindTextureUnit(" + n(i) + ", 9)");
        expected = expected + drawing(quad_batch, 0) + unbinding + drawing(texture_quad_batch, 192) + unbinding;
        EXPECT_EQ(recgl_call_texts(), expected) << "frame " << frame;
    }
    recgl.calls.clear();
    framebuffer_size_callback(nullptr, 640, 480);
    EXPECT_EQ(recgl_call_texts(), Texts{"glViewport(0, 0, 640, 480)"});
}

// Each mode's factors in the window; the same mode again makes no call.
TEST_F(DrawStateCalls, BlendModesSetTheirFactorsOnceAndOnlyWhenTheModeChanges)
{
    struct Mode {
        int mode;
        std::string factors;
    };
    const Mode modes[] = {
        {BLEND_ADDITIVE, blend(GL_SRC_ALPHA, GL_ONE, GL_SRC_ALPHA, GL_ONE)},
        {BLEND_MULTIPLY, blend(GL_DST_COLOR, GL_ONE_MINUS_SRC_ALPHA, GL_DST_COLOR, GL_ONE_MINUS_SRC_ALPHA)},
        {BLEND_PREMULTIPLIED, blend(GL_ONE, GL_ONE_MINUS_SRC_ALPHA, GL_ONE, GL_ONE_MINUS_SRC_ALPHA)},
        {BLEND_ALPHA, WINDOW_ALPHA},
    };
    set_blend_mode(BLEND_ALPHA);
    EXPECT_EQ(recgl_call_texts(), Texts{}) << "BLEND_ALPHA is the mode create_window set";
    for (const Mode& m : modes) {
        recgl.calls.clear();
        set_blend_mode(m.mode);
        set_blend_mode(m.mode);
        EXPECT_EQ(recgl_call_texts(), Texts{m.factors}) << m.mode;
        EXPECT_EQ(blend_mode(), m.mode);
    }
}

// What the batches hold is drawn first, every batch with vertices in
// creation order, kept bound like the flushes of full batches; batches with
// nothing pending are left alone.
TEST_F(DrawStateCalls, EveryChangeDrawsThePendingQuadsFirst)
{
    struct Change {
        const char* name;
        void (*before)();  // the state it changes, set with nothing pending
        void (*change)();
        Texts calls;
    };
    const Change changes[] = {
        {"set_blend_mode", [] {}, [] { set_blend_mode(BLEND_ADDITIVE); },
         {blend(GL_SRC_ALPHA, GL_ONE, GL_SRC_ALPHA, GL_ONE)}},
        {"set_scissor", [] {}, [] { set_scissor({0, 0, 10, 10}); }, {ENABLE_SCISSOR, scissor(0, 590, 10, 10)}},
        {"another set_scissor", [] { set_scissor({0, 0, 10, 10}); }, [] { set_scissor({0, 0, 20, 10}); },
         {scissor(0, 590, 20, 10)}},
        {"clear_scissor", [] { set_scissor({0, 0, 10, 10}); }, [] { clear_scissor(); }, {DISABLE_SCISSOR}},
    };
    // The box is worked out before anything is drawn.
    auto query_of = [](const Change& c) { return std::string(c.name).find("set_scissor") != std::string::npos ? Texts{VIEWPORT_QUERY} : Texts{}; };
    struct Pending {
        const char* what;
        void (*draw)();
        Texts (*drawn)();
    };
    const Pending pendings[] = {
        {"a quad of each kind", a_quad_of_each,
         [] { return drawing(quad_batch, 6) + drawing(texture_quad_batch, 6); }},
        {"a textured quad alone", [] { draw_texture(9, {1, 1}, {1, 1}, {1, 1, 1, 1}); },
         [] { return drawing(texture_quad_batch, 6); }},
        {"nothing", [] {}, [] { return Texts{}; }},
    };
    for (const Change& c : changes)
        for (const Pending& p : pendings) {
            SetUp();
            c.before();
            p.draw();
            recgl.calls.clear();
            c.change();
            EXPECT_EQ(recgl_call_texts(), query_of(c) + p.drawn() + c.calls) << c.name << " with " << p.what << " pending";
            TearDown();
        }
}

// The canvas is one more registered batch: its pending quads are drawn
// first too, in creation order after the other two.
TEST_F(DrawStateCalls, TheCanvasIsDrawnFirstToo)
{
    recgl_setup_quietly(setup_canvas);
    draw_quad({1, 1}, {1, 1}, {1, 1, 1, 1});
    canvas_rect({1, 1}, {1, 1}, {1, 1, 1, 1});
    recgl.calls.clear();
    set_blend_mode(BLEND_ADDITIVE);
    Texts texts = recgl_call_texts();
    ASSERT_FALSE(texts.empty());
    EXPECT_EQ(texts.back(), blend(GL_SRC_ALPHA, GL_ONE, GL_SRC_ALPHA, GL_ONE));
    Texts draws;
    for (const GlCall& call : recgl.calls)
        if (call.name == "glUseProgram" || call.name.starts_with("glDraw")) draws.push_back(recgl_call_text(call));
    // The canvas's rect alone: its colour-only form, one quad of six indices.
    const uint32_t colour_only = static_cast<const CanvasBatchData*>(canvas_batch->data)->colour_program;
    EXPECT_EQ(draws, (Texts{"glUseProgram(" + n(quad_batch->shader) + ")", "glDrawArrays(4, 0, 6)",
                            "glUseProgram(" + n(colour_only) + ")", "glDrawElements(4, 6, 5123, 0)"}));
}

// Window units, y down, onto the window's rows from the bottom; rounded
// edges; the same box again makes no call.
TEST_F(DrawStateCalls, WindowScissorsTurnIntoBoxesFromTheBottomAndChangeOnlyWhenTheBoxDoes)
{
    set_scissor({100, 50, 200, 120});
    EXPECT_EQ(recgl_call_texts(), (Texts{VIEWPORT_QUERY, ENABLE_SCISSOR, scissor(100, 430, 200, 120)}));
    recgl.calls.clear();
    set_scissor({100.2f, 49.8f, 200, 120});
    EXPECT_EQ(recgl_call_texts(), Texts{VIEWPORT_QUERY}) << "the same box";
    recgl.calls.clear();
    set_scissor({0.4f, 0.6f, 10.2f, -5});
    EXPECT_EQ(recgl_call_texts(), (Texts{VIEWPORT_QUERY, scissor(0, 599, 11, 0)})) << "a negative height clips everything";
    recgl.calls.clear();
    clear_scissor();
    clear_scissor();
    EXPECT_EQ(recgl_call_texts(), Texts{DISABLE_SCISSOR});
}

// A resize puts the window's rectangle back in its place; while a target is
// drawn into, the viewport waits for end_render_target.
TEST_F(DrawStateCalls, AResizeKeepsTheWindowsScissorAndWaitsForTheEndOfATarget)
{
    set_scissor({100, 50, 200, 120});
    recgl.calls.clear();
    // No window of the windowing library here: the callback's sizes alone.
    framebuffer_size_callback(nullptr, 640, 400);
    EXPECT_EQ(recgl_call_texts(), (Texts{"glViewport(0, 0, 640, 400)", scissor(100, 230, 200, 120)}));

    RenderTarget target = quiet_target(32, 32);
    begin_render_target(&target);
    recgl.calls.clear();
    framebuffer_size_callback(nullptr, 500, 300);
    EXPECT_EQ(recgl_call_texts(), Texts{}) << "the target's viewport stays";
    end_render_target();
    EXPECT_EQ(recgl_nth_call("glViewport").args, (std::vector<double>{0, 0, 500, 300}));
    EXPECT_EQ(recgl_call_text(recgl_nth_call("glScissor")), scissor(100, 130, 200, 120));
}

// One texture (cleared, nearest filtering), one framebuffer with it as its
// colour, and the target's matrices uploaded once; one log line.
TEST_F(DrawStateCalls, CreateRenderTargetMakesATextureAFramebufferAndItsMatrices)
{
    start_stdout_capture();
    RenderTarget target = create_render_target(320, 180);
    std::string log = stop_stdout_capture();
    EXPECT_EQ(log, "[Render target 1] Created successfully (320x180, texture 1)\n");
    EXPECT_EQ(target.width, 320);
    EXPECT_EQ(target.height, 180);
    EXPECT_EQ(texture_size(target.texture).x, 320.0f);

    const std::string t = n(target.texture);
    const Texts expected = {
        "glGetIntegerv(" + n(GL_MAX_TEXTURE_SIZE) + ")",
        "glCreateTextures(" + n(GL_TEXTURE_2D) + ", 1)",
        "glTextureParameteri(" + t + ", " + n(GL_TEXTURE_WRAP_S) + ", " + n(GL_CLAMP_TO_EDGE) + ")",
        "glTextureParameteri(" + t + ", " + n(GL_TEXTURE_WRAP_T) + ", " + n(GL_CLAMP_TO_EDGE) + ")",
        "glTextureParameteri(" + t + ", " + n(GL_TEXTURE_MIN_FILTER) + ", " + n(GL_LINEAR) + ")",
        "glTextureParameteri(" + t + ", " + n(GL_TEXTURE_MAG_FILTER) + ", " + n(GL_LINEAR) + ")",
        "glTextureParameteri(" + t + ", " + n(GL_TEXTURE_MIN_FILTER) + ", " + n(GL_NEAREST) + ")",
        "glTextureParameteri(" + t + ", " + n(GL_TEXTURE_MAG_FILTER) + ", " + n(GL_NEAREST) + ")",
        "glTextureStorage2D(" + t + ", 1, " + n(GL_RGBA8) + ", 320, 180)",
        "glClearTexImage(" + t + ", 0, " + n(GL_RGBA) + ", " + n(GL_UNSIGNED_BYTE) + ", 0)",
        "glCreateFramebuffers(1)",
        "glNamedFramebufferTexture(" + n(target.framebuffer) + ", " + n(GL_COLOR_ATTACHMENT0) + ", " + t + ", 0)",
        "glCreateBuffers(1)",
        "glNamedBufferStorage(" + n(target.matrices) + ", 128, 1, 0)",
    };
    EXPECT_EQ(recgl_call_texts(), expected);

    // y = 0 at the bottom of clip space, which is the texture's first row.
    CameraMatrices m = {};
    Camera camera = {{0, 0, -3}, CAMERA_ORTHOGRAPHIC, &m};
    update_camera_for_size(&camera, 320, 180);
    EXPECT_EQ(m.projection.m0, 2.0f / 320.0f);
    EXPECT_EQ(m.projection.m5, -2.0f / 180.0f);
    EXPECT_EQ(m.projection.m7, 1.0f);
    update_camera_for_target(&camera, 320, 180);
    EXPECT_EQ(m.projection.m0, 2.0f / 320.0f);
    EXPECT_EQ(m.projection.m5, 2.0f / 180.0f);
    EXPECT_EQ(m.projection.m7, -1.0f);
    EXPECT_EQ(m.view.m11, -3.0f);
}

// begin saves the window's viewport and matrices buffer and binds the
// target's; the blend factors switch to the target's (alpha as coverage);
// the window's scissor is off inside, its own in the target's rows from
// the top; end puts all of it back.
TEST_F(DrawStateCalls, BeginAndEndSwitchFramebufferViewportMatricesBlendAndScissor)
{
    RenderTarget target = quiet_target(64, 32);
    glBindBufferBase(GL_UNIFORM_BUFFER, 0, 55);
    set_scissor({10, 10, 20, 20});
    recgl.calls.clear();

    begin_render_target(&target);
    const std::string ubo = n(GL_UNIFORM_BUFFER);
    EXPECT_EQ(recgl_call_texts(), (Texts{
                                      "glGetIntegerv(" + n(GL_VIEWPORT) + ")",
                                      "glGetIntegeri_v(" + n(GL_UNIFORM_BUFFER_BINDING) + ", 0)",
                                      "glBindFramebuffer(" + n(GL_FRAMEBUFFER) + ", " + n(target.framebuffer) + ")",
                                      "glViewport(0, 0, 64, 32)",
                                      "glBindBufferBase(" + ubo + ", 0, " + n(target.matrices) + ")",
                                      TARGET_ALPHA,
                                      DISABLE_SCISSOR,
                                  }));
    recgl.calls.clear();
    set_scissor({4, 6, 8, 10});
    set_blend_mode(BLEND_ADDITIVE);
    EXPECT_EQ(recgl_call_texts(),
              (Texts{ENABLE_SCISSOR, scissor(4, 6, 8, 10), blend(GL_SRC_ALPHA, GL_ONE, GL_ZERO, GL_ONE)}));
    recgl.calls.clear();

    end_render_target();
    EXPECT_EQ(recgl_call_texts(), (Texts{
                                      "glBindFramebuffer(" + n(GL_FRAMEBUFFER) + ", 0)",
                                      "glViewport(0, 0, 800, 600)",
                                      "glBindBufferBase(" + ubo + ", 0, 55)",
                                      blend(GL_SRC_ALPHA, GL_ONE, GL_SRC_ALPHA, GL_ONE),
                                      scissor(10, 570, 20, 20),
                                  }));

    // Without scissors: nothing of them.
    recgl.calls.clear();
    clear_scissor();
    begin_render_target(&target);
    end_render_target();
    for (const std::string& text : recgl_call_texts()) EXPECT_EQ(text.find("Scissor"), std::string::npos) << text;
    EXPECT_EQ(recgl_calls_named("glDisable").size(), 1u) << "clear_scissor's alone";
}

// A viewport of the program's own that does not start at the origin comes
// back whole after a target; a scissor set inside the target is turned off
// again for a window that had none.
TEST_F(DrawStateCalls, EndPutsBackAViewportAwayFromTheOriginAndTheWindowsScissorOff)
{
    RenderTarget target = quiet_target(64, 32);
    glViewport(10, 20, 300, 200);
    clear_scissor();
    begin_render_target(&target);
    set_scissor({1, 2, 3, 4});
    recgl.calls.clear();

    end_render_target();
    EXPECT_EQ(recgl_calls_named("glViewport").size(), 1u);
    EXPECT_EQ(recgl_call_text(recgl_nth_call("glViewport")), "glViewport(10, 20, 300, 200)");
    const Texts calls = recgl_call_texts();
    EXPECT_NE(std::find(calls.begin(), calls.end(), DISABLE_SCISSOR), calls.end()) << testing::PrintToString(calls);
    EXPECT_EQ(recgl_calls_named("glScissor").size(), 0u);
    destroy_render_target(&target);
}

// Under the modes that take premultiplied colour each flush multiplies the
// vertices' colours by their alpha; back under BLEND_ALPHA they go as given.
TEST_F(DrawStateCalls, PremultipliedModesUploadColoursMultipliedByTheirAlpha)
{
    struct Case {
        int mode;
        float red;  // of (0.8, 0.4, 0.2, 0.5) as uploaded
    };
    for (Case c : {Case{BLEND_PREMULTIPLIED, 0.4f}, Case{BLEND_MULTIPLY, 0.4f}, Case{BLEND_ADDITIVE, 0.8f},
                   Case{BLEND_ALPHA, 0.8f}}) {
        set_blend_mode(c.mode);
        draw_quad({1, 1}, {1, 1}, {0.8f, 0.4f, 0.2f, 0.5f});
        draw_texture(9, {1, 1}, {1, 1}, {0.8f, 0.4f, 0.2f, 0.5f});
        recgl.calls.clear();
        flush();
        for (size_t batch = 0; batch < 2; batch++) {
            std::vector<float> f = floats_of(recgl_nth_call("glNamedBufferSubData", batch).bytes);
            size_t stride = batch == 0 ? 7 : 10;
            ASSERT_EQ(f.size(), 6 * stride);
            for (size_t v = 0; v < 6; v++) {
                EXPECT_EQ(f[v * stride + 3], c.red) << c.mode << " batch " << batch;
                EXPECT_EQ(f[v * stride + 6], 0.5f) << "the alpha stays";
            }
        }
    }
}

// Colours finite but so large that colour times alpha passes the largest
// float: uploaded as the largest float of the product's sign, never as an
// infinity.
TEST_F(DrawStateCalls, PremultipliedColoursOfHugeValuesStayFinite)
{
    set_blend_mode(BLEND_MULTIPLY);
    draw_quad({1, 1}, {1, 1}, {1e38f, -1e38f, 0.5f, 1e38f});
    draw_texture(9, {1, 1}, {1, 1}, {1e38f, -1e38f, 0.5f, 1e38f});
    recgl.calls.clear();
    flush();
    for (size_t batch = 0; batch < 2; batch++) {
        std::vector<float> f = floats_of(recgl_nth_call("glNamedBufferSubData", batch).bytes);
        size_t stride = batch == 0 ? 7 : 10;
        ASSERT_EQ(f.size(), 6 * stride);
        for (size_t v = 0; v < 6; v++) {
            EXPECT_EQ(f[v * stride + 3], FLT_MAX) << "batch " << batch;
            EXPECT_EQ(f[v * stride + 4], -FLT_MAX) << "batch " << batch;
            EXPECT_EQ(f[v * stride + 5], 0.5e38f) << "batch " << batch;
        }
    }
    set_blend_mode(BLEND_ALPHA);
}

// A batch of the program's own: the colours it marked with
// batch_add_colour_attrib are multiplied, wherever they lie in its layout;
// its other attributes go as written, four floats or not.
TEST_F(DrawStateCalls, PremultipliedModesMultiplyTheColoursABatchMarked)
{
    RenderBatch* batch = create_batch(10 * sizeof(float), 8);
    batch_add_colour_attrib(batch, {GL_FLOAT, sizeof(float), 4});
    batch_add_attrib(batch, {GL_FLOAT, sizeof(float), 2});
    batch_add_attrib(batch, {GL_FLOAT, sizeof(float), 4});
    batch_bind_attribs(batch);
    const float vertex[10] = {0.8f, 0.4f, 0.2f, 0.5f, 7.0f, 9.0f, 0.8f, 0.4f, 0.2f, 0.5f};
    const std::vector<float> multiplied = {0.4f, 0.2f, 0.1f, 0.5f, 7.0f, 9.0f, 0.8f, 0.4f, 0.2f, 0.5f};
    const std::vector<float> plain(vertex, vertex + 10);
    for (int mode : {BLEND_PREMULTIPLIED, BLEND_ALPHA}) {
        set_blend_mode(mode);
        memcpy(batch->vertices, vertex, sizeof vertex);
        batch->vertex_count = 1;
        recgl.calls.clear();
        flush_batch(batch);
        EXPECT_EQ(floats_of(recgl_nth_call("glNamedBufferSubData", 0).bytes),
                  mode == BLEND_PREMULTIPLIED ? multiplied : plain)
            << mode;
    }
}

// The canvas's colours are bytes: multiplied by their alpha, each rounded
// to the nearest byte; the alpha stays.
TEST_F(DrawStateCalls, PremultipliedModesUploadCanvasColourBytesMultipliedByTheirAlpha)
{
    recgl_setup_quietly(setup_canvas);
    struct Case {
        int mode;
        std::vector<int> rgba;  // of (0.8, 0.4, 0.2, 0.5), bytes 204 102 51 128, as uploaded
    };
    for (const Case& c : {Case{BLEND_PREMULTIPLIED, {102, 51, 26, 128}}, Case{BLEND_MULTIPLY, {102, 51, 26, 128}},
                          Case{BLEND_ADDITIVE, {204, 102, 51, 128}}, Case{BLEND_ALPHA, {204, 102, 51, 128}}}) {
        set_blend_mode(c.mode);
        canvas_rect({1, 1}, {1, 1}, {0.8f, 0.4f, 0.2f, 0.5f});
        recgl.calls.clear();
        flush();
        const std::string bytes = recgl_nth_call("glNamedBufferSubData", 2).bytes;
        ASSERT_EQ(bytes.size(), 4 * canvas_batch->vertex_size);
        for (size_t v = 0; v < 4; v++) {
            std::vector<int> rgba;
            for (size_t i = 0; i < 4; i++) rgba.push_back(static_cast<unsigned char>(bytes[v * 24 + 8 + i]));
            EXPECT_EQ(rgba, c.rgba) << c.mode << " vertex " << v;
        }
    }
}

// A destroyed target's framebuffer, matrices and texture go, and quads
// still pending (they may sample its texture) are drawn first.
TEST_F(DrawStateCalls, DestroyDrawsThePendingQuadsAndDeletesWhatTheTargetMade)
{
    RenderTarget target = quiet_target(8, 8);
    RenderTarget copy = target;
    draw_texture(target.texture, {1, 1}, {1, 1}, {1, 1, 1, 1});
    recgl.calls.clear();
    destroy_render_target(&target);
    Texts texts = recgl_call_texts();
    Texts expected = drawing(texture_quad_batch, 6) +
                     Texts{"glDeleteFramebuffers(1, " + n(copy.framebuffer) + ")",
                           "glDeleteBuffers(1, " + n(copy.matrices) + ")", "glDeleteTextures(1, " + n(copy.texture) + ")"};
    // glBindTextureUnit of the draw came before the recording was cleared.
    EXPECT_EQ(texts, expected);
    EXPECT_EQ(target.framebuffer, 0u);
}

namespace {

struct Misuse {
    const char* name;
    std::function<void()> call;
    const char* function;
    const char* message;
};

std::ostream& operator<<(std::ostream& out, const Misuse& misuse)
{
    return out << misuse.name;
}

RenderTarget quiet_target()
{
    RenderTarget target = quiet_render_target(4, 4);
    return target;
}

const Misuse MISUSES[] = {
    {"EndWithoutBegin", [] { end_render_target(); }, "end_render_target",
     "no render target is drawn into, was begin_render_target() called?"},
    {"NestedBegin",
     [] {
         RenderTarget a = quiet_target();
         RenderTarget b = quiet_target();
         begin_render_target(&a);
         begin_render_target(&b);
     },
     "begin_render_target", "a render target is drawn into already, end_render_target() first"},
    {"BeginDestroyed",
     [] {
         RenderTarget a = quiet_target();
         RenderTarget copy = a;
         destroy_render_target(&a);
         begin_render_target(&copy);
     },
     "begin_render_target", "render target was destroyed or never made"},
    {"PresentDestroyed",
     [] {
         RenderTarget a = quiet_target();
         destroy_render_target(&a);
         present_render_target(&a);
     },
     "present_render_target", "render target was destroyed or never made"},
    {"DestroyTwice",
     [] {
         RenderTarget a = quiet_target();
         RenderTarget copy = a;
         destroy_render_target(&a);
         destroy_render_target(&copy);
     },
     "destroy_render_target", "render target was destroyed or never made"},
    {"DestroyWhileDrawnInto",
     [] {
         RenderTarget a = quiet_target();
         begin_render_target(&a);
         destroy_render_target(&a);
     },
     "destroy_render_target", "the target is drawn into, end_render_target() first"},
    {"WindowToTargetOfNull", [] { window_to_target(nullptr, {0, 0}); }, "window_to_target", "target is null"},
    {"PresentInsideATarget",
     [] {
         RenderTarget a = quiet_target();
         RenderTarget b = quiet_target();
         begin_render_target(&a);
         present_render_target(&b);
     },
     "present_render_target", "a render target is drawn into, end_render_target() first"},
    {"UnknownBlendMode", [] { set_blend_mode(4); }, "set_blend_mode",
     "mode is not BLEND_ALPHA, BLEND_ADDITIVE, BLEND_MULTIPLY or BLEND_PREMULTIPLIED"},
    {"NegativeBlendMode", [] { set_blend_mode(-1); }, "set_blend_mode", "mode is not BLEND_ALPHA"},
};

class DrawStateMisuseDeathTest : public testing::TestWithParam<Misuse> {
protected:
    void SetUp() override
    {
        GTEST_FLAG_SET(death_test_style, "threadsafe");
        ASSERT_EQ(chdir(VOSTREL_SOURCE_DIR), 0);
    }
};

TEST_P(DrawStateMisuseDeathTest, AbortsWithTheMisuseNamed)
{
    const Misuse& misuse = GetParam();
    auto run = [&] {
        recgl_load();
        recgl_setup_quietly(setup_textures);
        misuse.call();
    };
    EXPECT_EXIT(run(), KilledBySignal(SIGABRT),
                AllOf(HasSubstr(misuse.message), HasSubstr(misuse.function), HasSubstr("src/draw_state.cpp")));
}

INSTANTIATE_TEST_SUITE_P(Targets, DrawStateMisuseDeathTest, testing::ValuesIn(MISUSES),
                         [](const testing::TestParamInfo<Misuse>& info) { return std::string(info.param.name); });

}  // namespace

// Sizes a texture cannot have: one line and status 255.
TEST(RenderTargetSize, ABadSizeEndsWithOneLineAndStatus255)
{
    struct Bad {
        int width, height;
        const char* line;
    };
    const Bad bad[] = {
        {0, 10, "[Render target 0x10] Failed to create: size is not positive\n"},
        {10, -3, "[Render target 10x-3] Failed to create: size is not positive\n"},
        {16385, 4, "[Render target 16385x4] Failed to create: larger than GL_MAX_TEXTURE_SIZE 16384\n"},
        {4, 16385, "[Render target 4x16385] Failed to create: larger than GL_MAX_TEXTURE_SIZE 16384\n"},
    };
    for (const Bad& b : bad) {
        ChildStdout out = child_stdout_file();
        EXPECT_EXIT(child_run(out,
                              [&] {
                                  recgl_load();
                                  create_render_target(b.width, b.height);
                                  exit(0);
                              }),
                    ExitedWithCode(255), Eq(""))
            << b.width << "x" << b.height;
        EXPECT_EQ(child_stdout_text(out), b.line);
    }
    // The largest size is a size.
    recgl_fresh_library();
    start_stdout_capture();
    RenderTarget edge = create_render_target(16384, 1);
    EXPECT_EQ(stop_stdout_capture(), "[Render target 1] Created successfully (16384x1, texture 1)\n");
    EXPECT_EQ(edge.width, 16384);
    recgl_fresh_library();
}
