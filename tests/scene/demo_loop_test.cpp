// The demo's main on the scripted platform: start-up, the frame loop, the
// scene's draws and how the loop ends.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <set>
#include <utility>

#include "batch.hpp"
#include "debugging.hpp"
#include "events.hpp"
#include "scene_support.hpp"
#include "textures.hpp"

using testing::NanSensitiveFloatEq;
using testing::Pointwise;

namespace {

// Each quad takes two rand values and six vertices, so a frame makes 64 rand calls and uploads 192
// vertices.
constexpr int QUADS_PER_FRAME = 32;

// One call the recording should hold. With any_args set only the name is compared, for calls whose
// arguments are left open here or, like rand's result, are checked elsewhere.
struct ExpectedCall {
    std::string name;
    std::vector<double> args;
    bool any_args;
};

ExpectedCall call(const char* name, std::vector<double> args = {})
{
    return {name, std::move(args), false};
}

ExpectedCall any_call(const char* name)
{
    return {name, {}, true};
}

// Names are compared first, then the lengths, then the arguments. A failed ASSERT returns from
// this function, so arguments are compared only when both lists line up call by call, and one
// missing call is reported once, where it goes missing, instead of as a mismatch at each later
// call.
void expect_calls(const std::vector<GlCall>& actual, const std::vector<ExpectedCall>& expected)
{
    size_t common = std::min(actual.size(), expected.size());
    for (size_t i = 0; i < common; i++)
        ASSERT_EQ(actual[i].name, expected[i].name) << "first difference at call " << i;
    ASSERT_EQ(actual.size(), expected.size()) << "the calls agree up to call " << common;
    for (size_t i = 0; i < expected.size(); i++) {
        if (expected[i].any_args) continue;
        EXPECT_EQ(actual[i].args, expected[i].args) << "call " << i << ", " << expected[i].name;
    }
}

// The GL names the scene set up, as the calls of its start-up show them.
struct SceneNames {
    double uniform_buffer;
    double cat;
    double program;
    double vbo;
    double vao;
};

// Expected calls are built with names read back from the same run, so the tests hold whatever
// numbers GL hands out. A name whose call or batch is absent stays 0. Call it after run_demo,
// which fills the run and creates the batch.
SceneNames scene_names(const RecordedRun& run)
{
    SceneNames names = {};
    std::vector<GlCall> binds = calls_named(run.startup, "glBindBufferBase");
    std::vector<GlCall> images = calls_named(run.startup, "glTextureSubImage2D");
    // Argument 2 of glBindBufferBase is the buffer; the last binding wins if there are several.
    if (!binds.empty()) names.uniform_buffer = binds.back().args.at(2);
    // Argument 0 is the texture that received the image.
    if (!images.empty()) names.cat = images.back().args.at(0);
    if (texture_quad_batch != nullptr) {
        // The demo draws one texture: each of its draws uses the one-unit
        // form of the batch's program.
        names.program = static_cast<const TextureQuadBatchData*>(texture_quad_batch->data)->one_unit_program;
        names.vbo = texture_quad_batch->vbo;
        names.vao = texture_quad_batch->vao;
    }
    return names;
}

// A flush in the middle of the frame leaves the program and vertex array
// bound; the end-of-frame flush unbinds both.
void append_flush(std::vector<ExpectedCall>* calls, const SceneNames& names, int vertices, bool end_of_frame)
{
    // A vertex takes 40 bytes, as in UploadedVertex, so 192 vertices upload 7680 bytes from offset
    // 0. The upload has to precede the draw that reads it.
    calls->insert(calls->end(), {
        call("glUseProgram", {names.program}),
        call("glNamedBufferSubData", {names.vbo, 0, vertices * 40.0}),
        call("glBindVertexArray", {names.vao}),
        call("glDrawArrays", {GL_TRIANGLES, 0, double(vertices)}),
    });
    if (end_of_frame) calls->insert(calls->end(), {call("glBindVertexArray", {0}), call("glUseProgram", {0})});
}

// One frame of the demo whose quads reach the GPU in draws of the given
// vertex counts, in order.
std::vector<ExpectedCall> expected_frame(const SceneNames& names, std::vector<int> draws, bool escape = false)
{
    // The order is the loop's own: close flag, Escape, camera upload, clear, quads, last flush,
    // swap, poll. The draws must not be empty, since the last flush takes draws.back(), and their
    // vertex counts are multiples of six.
    std::vector<ExpectedCall> calls = {
        call("glfwWindowShouldClose", {0}),
        call("glfwGetKey", {GLFW_KEY_ESCAPE, escape ? 1.0 : 0.0}),
    };
    // Escape only sets the close flag; the rest of the frame still follows, and the loop ends at
    // the next check of the flag.
    if (escape) calls.push_back(call("glfwSetWindowShouldClose", {1}));
    calls.insert(calls.end(), {
        any_call("glfwGetWindowSize"),
        call("glNamedBufferSubData", {names.uniform_buffer, 0, 128}),
        call("glClearColor", {0, 0, 0, 1}),
        call("glClear", {GL_COLOR_BUFFER_BIT}),
    });
    // With draws {96, 96} the first pass gives 16 rand pairs bound to units 0 to 15. The 17th quad
    // takes its rand pair first, then flushes the 96 vertices before it, then binds unit 0, so the
    // flush sits between the rand calls and the bind. The second draw is flushed after the loop.
    for (size_t d = 0; d < draws.size(); d++) {
        for (int unit = 0; unit < draws[d] / 6; unit++) {
            calls.insert(calls.end(), {any_call("rand"), any_call("rand")});
            // The quad that finds the units used up flushes the draw before
            // it, then takes unit 0.
            if (d > 0 && unit == 0) append_flush(&calls, names, draws[d - 1], false);
            calls.push_back(call("glBindTextureUnit", {double(unit), names.cat}));
        }
    }
    append_flush(&calls, names, draws.back(), true);
    calls.insert(calls.end(), {call("glfwSwapBuffers"), call("glfwPollEvents")});
    return calls;
}

// The last look at the close flag finds it set, so no further frame starts, and the window goes
// before the library is terminated.
const std::vector<ExpectedCall> expected_teardown = {
    call("glfwWindowShouldClose", {1}),
    call("glfwDestroyWindow"),
    call("glfwTerminate"),
};

// The 32 floats of the orthographic camera at (0, 0) for a window of w x h.
std::vector<float> expected_camera(int w, int h)
{
    // The first 16 floats are the view, an identity moved by -3 along z; the other 16 are the
    // projection. Both are stored column by column, so the translation sits at 12 to 14.
    std::vector<float> f(32, 0.0f);
    f[0] = f[5] = f[10] = f[15] = 1.0f;
    f[14] = -3.0f;
    float* p = &f[16];
    float width = static_cast<float>(w);
    float height = static_cast<float>(h);
    p[0] = 2.0f / width;
    // Subtracting from zero matters at height 0: 0.0f - 0.0f is +0, which makes this +infinity,
    // while -height would be -0 and give -infinity. At 800 x 600, p[0] is 0.0025, p[5] about
    // -0.00333, p[12] -1 and p[13] 1.
    p[5] = 2.0f / (0.0f - height);
    p[10] = -2.0f / 1000.0f;
    p[12] = -width / width;
    p[13] = -height / (0.0f - height);
    p[14] = -1.0f;
    p[15] = 1.0f;
    return f;
}

void expect_camera_upload(const std::vector<GlCall>& frame, int w, int h)
{
    // The camera goes up before any vertices, so the first upload of the frame is the camera's.
    std::vector<GlCall> uploads = calls_named(frame, "glNamedBufferSubData");
    ASSERT_FALSE(uploads.empty());
    // At 0 x 0, p[12] and p[13] are NaN, which plain float equality would reject even where both
    // sides agree.
    EXPECT_THAT(bytes_as_floats(uploads.front().bytes), Pointwise(NanSensitiveFloatEq(), expected_camera(w, h)));
}

struct Centre {
    float x;
    float y;
};

// The centres the frame's rand pairs ask for: first value x, second y.
std::vector<Centre> requested_centres(const std::vector<GlCall>& frame)
{
    // A recorded rand call carries the value it returned as argument 0. Pairs are taken in call
    // order, so 1234 followed by 599 asks for the centre (34, 599); an odd value left at the end
    // is dropped.
    std::vector<GlCall> rands = calls_named(frame, "rand");
    std::vector<Centre> centres;
    for (size_t i = 0; i + 1 < rands.size(); i += 2)
        centres.push_back({static_cast<float>(static_cast<int>(rands[i].args[0]) % 600),
                           static_cast<float>(static_cast<int>(rands[i + 1].args[0]) % 600)});
    return centres;
}

// One vertex as the batch uploads it: position, colour, texture coordinates and texture unit, ten
// floats. The bytes are copied straight into it, so the field order has to match the batch's
// layout.
struct UploadedVertex {
    float x, y, z;
    float r, g, b, a;
    float u, v;
    float unit;
};
// Padding would shift each vertex after the first in the copy below.
static_assert(sizeof(UploadedVertex) == 40);

// Each quad of the upload is a 500 x 500 square of two triangles around
// centres[first + q], opaque white, on unit q of its draw.
void expect_quads_centred(const std::string& bytes, const std::vector<Centre>& centres, size_t first)
{
    // Only whole quads make sense here: 6 vertices of 40 bytes, 240 bytes each.
    ASSERT_EQ(bytes.size() % (6 * sizeof(UploadedVertex)), 0u);
    std::vector<UploadedVertex> vertices(bytes.size() / sizeof(UploadedVertex));
    memcpy(vertices.data(), bytes.data(), bytes.size());
    for (size_t q = 0; q < vertices.size() / 6; q++) {
        SCOPED_TRACE("quad " + std::to_string(first + q));
        // Stops before centres is read past its end if more quads were uploaded than rand pairs
        // were drawn.
        ASSERT_LT(first + q, centres.size());
        Centre c = centres[first + q];
        // Each vertex is noted by the side of the centre it lies on. Six vertices with two corners
        // shared leave four distinct pairs; the same triangle sent twice would leave three.
        std::set<std::pair<bool, bool>> corners;
        for (size_t i = 0; i < 6; i++) {
            const UploadedVertex& v = vertices[q * 6 + i];
            // Exact comparison works because the centres are whole numbers from 0 to 599 and 250
            // is added or taken away, all of which a float represents exactly.
            EXPECT_EQ(std::fabs(v.x - c.x), 250.0f);
            EXPECT_EQ(std::fabs(v.y - c.y), 250.0f);
            EXPECT_EQ(v.z, 0.0f);
            EXPECT_EQ(v.r, 1.0f);
            EXPECT_EQ(v.g, 1.0f);
            EXPECT_EQ(v.b, 1.0f);
            EXPECT_EQ(v.a, 1.0f);
            // Units count from 0 in each draw, so q is compared here and not first + q.
            EXPECT_EQ(v.unit, static_cast<float>(q));
            corners.insert({v.x > c.x, v.y > c.y});
        }
        EXPECT_EQ(corners.size(), 4u) << "the two triangles cover the square";
    }
}

// Values near RAND_MAX, so the remainder by 600 is what keeps them on screen;
// among them remainders 0 and 599.
std::vector<int> large_random_values(size_t count)
{
    // The values step down from RAND_MAX by 7919. The count must be at least 3, as at() throws on
    // the two fixed entries otherwise.
    std::vector<int> values;
    for (size_t k = 0; k < count; k++) values.push_back(RAND_MAX - static_cast<int>(7919 * k));
    // With a RAND_MAX of 2147483647 the multiple of 600 is 2147483400, so this is 2147483399.
    // Entry 1 is the y of the first quad and entry 2 the x of the second.
    values.at(1) = RAND_MAX / 600 * 600 - 1;  // remainder 599
    values.at(2) = RAND_MAX / 600 * 600;      // remainder 0
    return values;
}

// Shared by the tests below, which adjust platform, fake_rand or recgl after SetUp's reset, then
// call run_demo once and inspect run and output.
class DemoLoop : public testing::Test {
protected:
    void SetUp() override { fake_platform_reset(); }

    int run_demo()
    {
        start_stdout_capture();
        int status = demo_main();
        // Capture ends before the first EXPECT, so failure messages reach the real standard output
        // and stay out of the checked text.
        output = stop_stdout_capture();
        // The recording is cut into start-up, frames and teardown, the parts the tests compare
        // separately.
        run = split_run(recgl.calls);
        EXPECT_FALSE(platform.ran_away) << "the frame loop did not end by itself";
        EXPECT_EQ(platform.calls_with_foreign_window, 0);
        return status;
    }

    // A close request during the poll of the last frame.
    void close_after_frames(int frames) { platform.close_request_at_poll = frames - 1; }

    std::string output;
    RecordedRun run;
};

TEST_F(DemoLoop, StartsUpInOrderBeforeTheFirstFrame)
{
    // One frame is enough; the close request comes in poll 0.
    close_after_frames(1);
    ASSERT_EQ(run_demo(), 0);
    SceneNames names = scene_names(run);
    EXPECT_NE(names.uniform_buffer, names.vbo);

    std::vector<ExpectedCall> expected = {
        call("glfwInit"),
        call("glfwWindowHint", {0x22002, 4}),
        call("glfwWindowHint", {0x22003, 6}),
        call("glfwWindowHint", {0x22008, 0x32001}),
        call("glfwCreateWindow", {800, 600, 0, 0}),
        call("glfwMakeContextCurrent"),
        call("glfwSetFramebufferSizeCallback", {1}),
        call("<load>"),
        call("glViewport", {0, 0, 800, 600}),
        call("glEnable", {0x0BE2}),
        call("glBlendFunc", {0x0302, 0x0303}),
        call("glfwSwapInterval", {0}),
        call("glEnable", {GL_DEBUG_OUTPUT}),
        call("glDebugMessageControl", {0x1100, 0x1100, 0x826B, 0, 0, 0}),
        call("glDebugMessageCallback", {0}),
    };
    // The textured-quad batch with its program: its details are the batch's.
    for (const char* name : {"glCreateBuffers", "glCreateVertexArrays", "glNamedBufferStorage"})
        expected.push_back(any_call(name));
    // Both shaders are created and compiled before the program that links them; the second program
    // compiles a pair of its own inside the loop below.
    for (int shader = 0; shader < 2; shader++)
        for (const char* name : {"glCreateShader", "glShaderSource", "glCompileShader", "glGetShaderiv"})
            expected.push_back(any_call(name));
    // Twice: the program, then its one-unit form, built the same way.
    for (int program = 0; program < 2; program++) {
        if (program == 1)
            for (int shader = 0; shader < 2; shader++)
                for (const char* name : {"glCreateShader", "glShaderSource", "glCompileShader", "glGetShaderiv"})
                    expected.push_back(any_call(name));
        for (const char* name : {"glCreateProgram", "glAttachShader", "glAttachShader", "glLinkProgram",
                                 "glGetProgramiv", "glDeleteShader", "glDeleteShader"})
            expected.push_back(any_call(name));
    }
    for (int attrib = 0; attrib < 4; attrib++)
        for (const char* name : {"glEnableVertexArrayAttrib", "glVertexArrayAttribFormat", "glVertexArrayAttribBinding"})
            expected.push_back(any_call(name));
    expected.push_back(any_call("glVertexArrayVertexBuffer"));
    // The 128 bytes hold the 32 camera floats, the view and then the projection.
    expected.insert(expected.end(), {
        call("glGetIntegerv", {GL_MAX_TEXTURE_IMAGE_UNITS}),
        call("glCreateBuffers", {1}),
        call("glNamedBufferStorage", {names.uniform_buffer, 128, 0, GL_DYNAMIC_STORAGE_BIT}),
        call("glBindBufferBase", {GL_UNIFORM_BUFFER, 0, names.uniform_buffer}),
        call("glCreateTextures", {GL_TEXTURE_2D, 1}),
    });
    for (int parameter = 0; parameter < 4; parameter++) expected.push_back(any_call("glTextureParameteri"));
    expected.insert(expected.end(), {
        call("glGetIntegerv", {GL_MAX_TEXTURE_SIZE}),
        any_call("glTextureStorage2D"),
        any_call("glTextureSubImage2D"),
    });

    // The loader's own calls become one "<load>" entry, so the list above need not follow them.
    std::vector<GlCall> startup = collapse_load(run.startup);
    expect_calls(startup, expected);
    // Entries 4 and 7, the window creation and the load, are indexed next, and a failed assertion
    // inside expect_calls does not end this test.
    ASSERT_GT(startup.size(), 7u);
    EXPECT_EQ(startup[4].bytes, "vostrel");
    EXPECT_EQ(startup[7].bytes, "glGetString") << "the loader starts with the version query";
    EXPECT_EQ(platform.framebuffer_size_callback, &framebuffer_size_callback);
    EXPECT_EQ(recgl.debug_callback, &message_callback);
    EXPECT_EQ(recgl.debug_user_param, nullptr);

    // Searching from position 0 can match only at the start, so this checks that the output begins
    // with WINDOW_LINES and lets anything follow.
    EXPECT_EQ(output.rfind(WINDOW_LINES, 0), 0u) << output;
}

TEST_F(DemoLoop, EveryFrameUpdatesClearsDrawsFlushesSwapsAndPolls)
{
    close_after_frames(3);
    ASSERT_EQ(run_demo(), 0);
    SceneNames names = scene_names(run);

    ASSERT_EQ(run.frames.size(), 3u);
    for (size_t f = 0; f < run.frames.size(); f++) {
        SCOPED_TRACE("frame " + std::to_string(f));
        // All 32 quads fit in one draw: 32 x 6 is 192 vertices.
        expect_calls(run.frames[f], expected_frame(names, {192}));
        expect_camera_upload(run.frames[f], 800, 600);
    }
    expect_calls(run.teardown, expected_teardown);
    EXPECT_EQ(platform.window, nullptr) << "the window was destroyed";
}

TEST_F(DemoLoop, CameraFollowsTheWindowSizeItReads)
{
    // A window that came out smaller than asked for: the viewport keeps the
    // requested size, the camera takes the size the window reports.
    platform.created_width = 640;
    platform.created_height = 480;
    close_after_frames(1);
    ASSERT_EQ(run_demo(), 0);
    ASSERT_EQ(run.frames.size(), 1u);
    // Searched over the whole run, so the count also shows that no second viewport call follows
    // the one at start-up.
    std::vector<GlCall> viewports = calls_named(recgl.calls, "glViewport");
    ASSERT_EQ(viewports.size(), 1u);
    EXPECT_EQ(viewports[0].args, (std::vector<double>{0, 0, 800, 600}));
    expect_camera_upload(run.frames[0], 640, 480);
}

TEST_F(DemoLoop, DrawsEachCatAtTheNextPairOfRandomValues)
{
    // These are just the 64 values of the first frame; the second frame draws beyond the script.
    std::vector<int> scripted = large_random_values(2 * QUADS_PER_FRAME);
    fake_rand.scripted.assign(scripted.begin(), scripted.end());
    close_after_frames(2);
    ASSERT_EQ(run_demo(), 0);
    ASSERT_EQ(run.frames.size(), 2u);

    // The demo's calls reach this program's rand, not the C library's.
    std::vector<GlCall> first_rands = calls_named(run.frames[0], "rand");
    ASSERT_EQ(first_rands.size(), scripted.size());
    for (size_t i = 0; i < scripted.size(); i++) EXPECT_EQ(first_rands[i].args[0], scripted[i]);

    for (size_t f = 0; f < run.frames.size(); f++) {
        SCOPED_TRACE("frame " + std::to_string(f));
        EXPECT_EQ(calls_named(run.frames[f], "rand").size(), 2u * QUADS_PER_FRAME);
        std::vector<Centre> centres = requested_centres(run.frames[f]);
        for (const Centre& c : centres) {
            EXPECT_GE(c.x, 0.0f);
            EXPECT_LE(c.x, 599.0f);
            EXPECT_GE(c.y, 0.0f);
            EXPECT_LE(c.y, 599.0f);
        }
        std::vector<GlCall> uploads = calls_named(run.frames[f], "glNamedBufferSubData");
        // One upload for the camera, then one for the vertices, which is why uploads[1] holds the
        // quads.
        ASSERT_EQ(uploads.size(), 2u);
        expect_quads_centred(uploads[1].bytes, centres, 0);
    }
    // The second frame runs on with new values.
    EXPECT_EQ(fake_rand.calls, 4u * QUADS_PER_FRAME);
}

// One texture-unit limit and how a frame's 32 quads split under it. The vertex counts in draws add
// up to 192 in each case.
struct UnitCase {
    const char* name;
    GLint texture_units;
    int32_t usable_units;    // what the batch may take: the shader has 32
    std::vector<int> draws;  // vertex counts of one frame's draws
};

class DemoTextureUnits : public DemoLoop, public testing::WithParamInterface<UnitCase> {};

TEST_P(DemoTextureUnits, FlushesWhenTheUnitsRunOut)
{
    const UnitCase& c = GetParam();
    recgl.max_texture_image_units = c.texture_units;
    close_after_frames(2);
    ASSERT_EQ(run_demo(), 0);
    SceneNames names = scene_names(run);
    // The batch takes the smaller of the reported limit and the shader's 32, so 48 reported units
    // still give 32.
    EXPECT_EQ(max_textures, c.usable_units);

    ASSERT_EQ(run.frames.size(), 2u);
    for (size_t f = 0; f < run.frames.size(); f++) {
        SCOPED_TRACE("frame " + std::to_string(f));
        expect_calls(run.frames[f], expected_frame(names, c.draws));
        std::vector<GlCall> uploads = calls_named(run.frames[f], "glNamedBufferSubData");
        // The camera's upload comes on top of one per draw, so draw d is at uploads[d + 1].
        ASSERT_EQ(uploads.size(), c.draws.size() + 1);
        std::vector<Centre> centres = requested_centres(run.frames[f]);
        size_t first = 0;
        for (size_t d = 0; d < c.draws.size(); d++) {
            expect_quads_centred(uploads[d + 1].bytes, centres, first);
            // With {96, 96}, first goes from 0 to 16, where the second draw's centres begin, while
            // its units restart at 0.
            first += static_cast<size_t>(c.draws[d] / 6);
        }
    }
}

// Sixteen units split the frame after 16 quads, 16 x 6 = 96 vertices; a single unit forces a flush
// for each quad, 32 draws of 6.
INSTANTIATE_TEST_SUITE_P(Limits, DemoTextureUnits,
                         testing::Values(UnitCase{"ThirtyTwo", 32, 32, {192}},
                                         UnitCase{"Sixteen", 16, 16, {96, 96}},
                                         UnitCase{"Eight", 8, 8, {48, 48, 48, 48}},
                                         UnitCase{"One", 1, 1, std::vector<int>(32, 6)},
                                         UnitCase{"MoreThanTheShaderHas", 48, 32, {192}}),
                         [](const testing::TestParamInfo<UnitCase>& info) { return info.param.name; });

// How the loop is told to end and what that leaves: the number of frames run, and whether the last
// of them contains the call that sets the close flag.
struct CloseCase {
    const char* name;
    // Frames, counted from 0, in which the Escape key reads as pressed.
    std::set<int> escape_frames;
    // The frame whose poll raises the close flag; -1 matches no frame.
    int close_request_at_poll;
    bool closed_at_creation;
    size_t frames;
    bool escape_ends;  // the last frame sets the close flag itself
};

class DemoClosing : public DemoLoop, public testing::WithParamInterface<CloseCase> {};

TEST_P(DemoClosing, FinishesTheFrameThenTearsDown)
{
    const CloseCase& c = GetParam();
    platform.escape_frames = c.escape_frames;
    platform.close_request_at_poll = c.close_request_at_poll;
    platform.close_flag_at_creation = c.closed_at_creation;
    ASSERT_EQ(run_demo(), 0);
    SceneNames names = scene_names(run);

    ASSERT_EQ(run.frames.size(), c.frames);
    for (size_t f = 0; f < run.frames.size(); f++) {
        SCOPED_TRACE("frame " + std::to_string(f));
        // Only the last frame may show Escape, and only if the key is what ended the loop.
        bool escape = c.escape_ends && f + 1 == run.frames.size();
        expect_calls(run.frames[f], expected_frame(names, {192}, escape));
    }
    // Teardown is the same however the loop ended, even when no frame ran.
    expect_calls(run.teardown, expected_teardown);
}

// Escape held past the third frame changes nothing, since the loop ends there. In the last two
// cases Escape is set for a frame that is not reached: frame 3 after a request in poll 1, and
// frame 0 when the flag is set at creation.
INSTANTIATE_TEST_SUITE_P(Requests, DemoClosing,
                         testing::Values(CloseCase{"EscapeInFirstFrame", {0}, -1, false, 1, true},
                                         CloseCase{"EscapeInThirdFrame", {2}, -1, false, 3, true},
                                         CloseCase{"EscapeHeldFromThirdFrame", {2, 3, 4, 5}, -1, false, 3, true},
                                         CloseCase{"CloseRequestDuringThirdPoll", {}, 2, false, 3, false},
                                         CloseCase{"CloseRequestAndEscapeLater", {3}, 1, false, 2, false},
                                         CloseCase{"ClosedBeforeTheLoop", {0}, -1, true, 0, false}),
                         [](const testing::TestParamInfo<CloseCase>& info) { return info.param.name; });

// Window and framebuffer sizes are kept apart because they feed different things: the framebuffer
// size goes to glViewport, the window size to the camera.
struct ResizeCase {
    const char* name;
    int window_width;
    int window_height;
    int framebuffer_width;
    int framebuffer_height;
};

class DemoResize : public DemoLoop, public testing::WithParamInterface<ResizeCase> {};

TEST_P(DemoResize, ViewportDuringThePollCameraInTheNextFrame)
{
    const ResizeCase& c = GetParam();
    // The 128 values script both frames, 64 each, so the second frame's centres also come from
    // large values.
    std::vector<int> scripted = large_random_values(4 * QUADS_PER_FRAME);
    fake_rand.scripted.assign(scripted.begin(), scripted.end());
    // The leading 0 is the frame whose poll delivers the resize.
    platform.resizes.push_back({0, c.window_width, c.window_height, c.framebuffer_width, c.framebuffer_height});
    close_after_frames(2);
    ASSERT_EQ(run_demo(), 0);
    SceneNames names = scene_names(run);
    ASSERT_EQ(run.frames.size(), 2u);

    // The event arrives in the first frame's poll, the viewport follows there.
    std::vector<GlCall> first = run.frames[0];
    ASSERT_FALSE(first.empty());
    // The callback runs inside glfwPollEvents, so its glViewport is recorded after the poll, as
    // the frame's last call. Once it is taken off, the rest has to equal a frame without a resize.
    GlCall viewport = first.back();
    first.pop_back();
    EXPECT_EQ(viewport.name, "glViewport");
    EXPECT_EQ(viewport.args, (std::vector<double>{0, 0, double(c.framebuffer_width), double(c.framebuffer_height)}));
    expect_calls(first, expected_frame(names, {192}));
    // The camera was uploaded before the poll, so this frame still has the old size.
    expect_camera_upload(run.frames[0], 800, 600);

    expect_calls(run.frames[1], expected_frame(names, {192}));
    expect_camera_upload(run.frames[1], c.window_width, c.window_height);
    std::vector<Centre> centres = requested_centres(run.frames[1]);
    std::vector<GlCall> uploads = calls_named(run.frames[1], "glNamedBufferSubData");
    ASSERT_EQ(uploads.size(), 2u);
    // The centres are still taken modulo 600 after the resize, so in a 300 x 200 window some may
    // lie outside the window.
    expect_quads_centred(uploads[1].bytes, centres, 0);
    float largest = 0.0f;
    for (const Centre& centre : centres) largest = std::max({largest, centre.x, centre.y});
    EXPECT_LE(largest, 599.0f);
}

// FramebufferTwiceTheWindow tells the two sizes apart: viewport 1600 x 1200, camera 800 x 600.
// Minimised brings divisions by zero, so the second frame's camera upload holds infinities and
// NaNs.
INSTANTIATE_TEST_SUITE_P(Sizes, DemoResize,
                         testing::Values(ResizeCase{"Larger", 1024, 768, 1024, 768},
                                         ResizeCase{"SmallerThanTheRandomRange", 300, 200, 300, 200},
                                         ResizeCase{"FramebufferTwiceTheWindow", 800, 600, 1600, 1200},
                                         ResizeCase{"Minimised", 0, 0, 0, 0}),
                         [](const testing::TestParamInfo<ResizeCase>& info) { return info.param.name; });

}  // namespace
