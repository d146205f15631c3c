// Coloured quads on the recorded GL: the batch they go through, the six
// vertices of a quad, the flush before an overflow, and misuse.
#include <cmath>
#include <csignal>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <limits>
#include <ostream>
#include <string>
#include <vector>

#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "quad.hpp"
#include "recorded_gl.hpp"

using testing::AllOf;
using testing::HasSubstr;
using testing::KilledBySignal;
using Texts = std::vector<std::string>;

namespace {

// Starts a test from empty library state and an empty GL record, and clears both again afterwards,
// so batches and object names left by one test cannot reach the next.
class Quads : public testing::Test {
protected:
    void SetUp() override
    {
        // Loads the recording functions into glad before a test calls setup, and restarts the name
        // counters, which is why the tests can expect fixed names such as buffer 1 and program 3.
        recgl_fresh_library();
        // Setup opens its shaders by relative paths such as assets/quad.frag, so the working
        // directory has to be the source tree. An ASSERT here keeps the test body from running
        // when the directory cannot be entered.
        ASSERT_EQ(chdir(VOSTREL_SOURCE_DIR), 0);
    }
    void TearDown() override { recgl_fresh_library(); }

    // Sets up the batch with its log lines kept out of the test output.
    static void setup_quietly() { recgl_setup_quietly(setup_quads); }
};

using QuadsDeathTest = Quads;

// The vertices as the GPU reads them: Position at byte 0, Color at byte 12,
// 28 bytes apart.
std::vector<QuadVertex> decode(const std::string& bytes)
{
    // A vertex takes 12 bytes of position and 16 of colour, so 168 bytes give 6 vertices. The
    // division drops an incomplete vertex at the end.
    std::vector<QuadVertex> vertices(bytes.size() / 28);
    for (size_t v = 0; v < vertices.size(); v++) {
        // Copying the two fields apart pins down the byte offsets the GPU relies on, and memcpy
        // avoids any alignment demand on the string's bytes.
        memcpy(&vertices[v].Position, bytes.data() + v * 28, 12);
        memcpy(&vertices[v].Color, bytes.data() + v * 28 + 12, 16);
    }
    return vertices;
}

// Copies the vertices waiting in the batch's own memory, before any upload. The result is a
// snapshot that later draws and flushes do not change.
std::vector<QuadVertex> written(const RenderBatch* batch)
{
    return decode(std::string(static_cast<const char*>(batch->vertices), batch->vertex_count * 28));
}

// Tells 0.0f from -0.0f and matches a NaN with itself, both of which == would get wrong here.
bool same_bits(float a, float b)
{
    return memcmp(&a, &b, sizeof a) == 0;
}

// Twice the signed area of triangle i of a quad: positive when it runs
// counter-clockwise with y up.
float winding(const std::vector<QuadVertex>& v, size_t first)
{
    // For the corners (90, 55), (90, 45), (110, 45) this gives 0 * -10 - (-10 * 20) = 200, twice
    // the area of half a 20 by 10 quad, and positive.
    vec3 a = v[first].Position, b = v[first + 1].Position, c = v[first + 2].Position;
    return (b.x - a.x) * (c.y - a.y) - (b.y - a.y) * (c.x - a.x);
}

}  // namespace

TEST_F(Quads, CreateBatchBuildsStorageProgramAndLayoutInOrder)
{
    start_stdout_capture();
    setup_quads();
    // stdout is buffered, so lines still in the buffer would miss the capture if it were stopped
    // first.
    fflush(stdout);
    std::string log = stop_stdout_capture();

    ASSERT_NE(quad_batch, nullptr);
    ASSERT_EQ(batches.size, 1u);
    EXPECT_EQ(batches.data[0], quad_batch);
    EXPECT_EQ(quad_batch->vertex_size, 28u);
    // 2500 vertices of 28 bytes make the 70000 bytes of storage expected in the call list below.
    EXPECT_EQ(quad_batch->max_vertices, 2500u);
    // Shaders and programs draw their names from one counter: the two shaders take 1 and 2, the
    // program 3.
    EXPECT_EQ(quad_batch->shader, 3u);
    EXPECT_EQ(quad_batch->data, nullptr);
    EXPECT_EQ(quad_batch->flush_callback, nullptr);
    ASSERT_EQ(quad_batch->layout.size, 2u);
    for (uint64_t i = 0; i < 2; i++) {
        EXPECT_EQ(quad_batch->layout.data[i].type, GL_FLOAT);
        EXPECT_EQ(quad_batch->layout.data[i].size, 4u);
    }
    EXPECT_EQ(quad_batch->layout.data[0].count, 3);
    EXPECT_EQ(quad_batch->layout.data[1].count, 4);

    // Pointer arguments are recorded as 0 for null, so the storage is made without contents and
    // the sources without lengths. Attribute 1 starts at byte 12, after three floats of 4 bytes,
    // and the stride of 28 covers both attributes.
    EXPECT_EQ(recgl_call_texts(),
              (Texts{"glCreateBuffers(1)", "glCreateVertexArrays(1)", "glNamedBufferStorage(1, 70000, 0, 256)",
                     "glCreateShader(35632)", "glShaderSource(1, 1, 0)", "glCompileShader(1)",
                     "glGetShaderiv(1, 35713)", "glCreateShader(35633)", "glShaderSource(2, 1, 0)",
                     "glCompileShader(2)", "glGetShaderiv(2, 35713)", "glCreateProgram()", "glAttachShader(3, 2)",
                     "glAttachShader(3, 1)", "glLinkProgram(3)", "glGetProgramiv(3, 35714)", "glDeleteShader(2)",
                     "glDeleteShader(1)", "glEnableVertexArrayAttrib(1, 0)",
                     "glVertexArrayAttribFormat(1, 0, 3, 5126, 0, 0)", "glVertexArrayAttribBinding(1, 0, 0)",
                     "glEnableVertexArrayAttrib(1, 1)", "glVertexArrayAttribFormat(1, 1, 4, 5126, 0, 12)",
                     "glVertexArrayAttribBinding(1, 1, 0)", "glVertexArrayVertexBuffer(1, 0, 1, 0, 28)"}));
    // The fragment shader is compiled first, so its source is entry 0 although it is attached
    // last.
    auto sources = recgl_calls_named("glShaderSource");
    ASSERT_EQ(sources.size(), 2u);
    EXPECT_EQ(sources[0].bytes, read_file("assets/quad.frag"));
    EXPECT_EQ(sources[1].bytes, read_file("assets/quad.vert"));
    EXPECT_EQ(log, "[Shader 1, assets/quad.frag] Compiled successfully\n"
                   "[Shader 2, assets/quad.vert] Compiled successfully\n"
                   "[Shader 2] Attached to program 3\n"
                   "[Shader 1] Attached to program 3\n"
                   "[Program 3] Linked successfully\n"
                   "[Shader 2] Deleted successfully\n"
                   "[Shader 1] Deleted successfully\n");
}

// A second setup replaces the quad_batch pointer but leaves the earlier batch registered, so flush
// still visits it.
TEST_F(Quads, SetupAgainRegistersASecondBatchAndKeepsTheFirst)
{
    setup_quietly();
    RenderBatch* first = quad_batch;
    setup_quietly();
    EXPECT_NE(quad_batch, first);
    ASSERT_EQ(batches.size, 2u);
    EXPECT_EQ(batches.data[0], first);
    EXPECT_EQ(batches.data[1], quad_batch);

    // Goes to the second batch, the one quad_batch now points at. Argument 2 of glDrawArrays below
    // is the vertex count, which shows where the quad ended up.
    draw_quad({1, 2}, {3, 4}, {1, 1, 1, 1});
    flush();
    auto draws = recgl_calls_named("glDrawArrays");
    ASSERT_EQ(draws.size(), 2u);
    EXPECT_EQ(draws[0].args[2], 0);  // the first batch, flushed empty
    EXPECT_EQ(draws[1].args[2], 6);
}

// One placement to check: the arguments of draw_quad and the vertices they must give. PrintTo
// makes a failure show the name instead of the raw bytes of the struct.
struct QuadCase {
    const char* name;
    // The centre of the quad, not a corner: pos {100, 50} with size {20, 10} spans x from 90 to
    // 110 and y from 45 to 55.
    vec2 pos;
    vec2 size;
    // In the order written: for a positive size top left, bottom left, bottom right, then top
    // left, bottom right, top right, with y up.
    vec3 corners[6];
    // Ignored when a side is zero, since such a quad has no winding.
    bool counter_clockwise;
    friend void PrintTo(const QuadCase& c, std::ostream* os) { *os << c.name; }
};

class QuadPlacement : public Quads, public testing::WithParamInterface<QuadCase> {};

TEST_P(QuadPlacement, SixVerticesAroundTheCentre)
{
    const QuadCase& c = GetParam();
    setup_quietly();
    // The four components differ, so a swapped pair would show, and they are exact in binary, so
    // plain equality is enough.
    const vec4 color = {0.25f, 0.5f, 0.75f, 1.0f};
    draw_quad(c.pos, c.size, color);

    // Drawing a quad that fits only writes to the batch's memory; GL hears of it at the flush.
    EXPECT_TRUE(recgl.calls.empty());
    ASSERT_EQ(quad_batch->vertex_count, 6u);
    // The write pointer and the count have to advance together: six vertices move the pointer 168
    // bytes.
    EXPECT_EQ(quad_batch->vertex_ptr, static_cast<char*>(quad_batch->vertices) + 6 * 28);
    std::vector<QuadVertex> v = written(quad_batch);
    for (int i = 0; i < 6; i++) {
        EXPECT_EQ(v[i].Position.x, c.corners[i].x) << "vertex " << i;
        EXPECT_EQ(v[i].Position.y, c.corners[i].y) << "vertex " << i;
        EXPECT_EQ(v[i].Position.z, c.corners[i].z) << "vertex " << i;
        EXPECT_EQ(v[i].Color.x, color.x);
        EXPECT_EQ(v[i].Color.y, color.y);
        EXPECT_EQ(v[i].Color.z, color.z);
        EXPECT_EQ(v[i].Color.w, color.w);
    }
    // With a zero side the winding comes out as 0, which is neither direction.
    if (c.size.x != 0 && c.size.y != 0) {
        for (size_t first : {0u, 3u}) EXPECT_EQ(winding(v, first) > 0, c.counter_clockwise) << first;
    }
}

// The lambda turns the case name into part of the test name, so names must be unique and hold only
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Corners, QuadPlacement,
    testing::Values(
        QuadCase{"centre_and_size", {100, 50}, {20, 10},
                 {{90, 55, 0}, {90, 45, 0}, {110, 45, 0}, {90, 55, 0}, {110, 45, 0}, {110, 55, 0}}, true},
        QuadCase{"degenerate", {100, 50}, {0, 0},
                 {{100, 50, 0}, {100, 50, 0}, {100, 50, 0}, {100, 50, 0}, {100, 50, 0}, {100, 50, 0}}, true},
        // Mirrored about the centre, winding reversed.
        QuadCase{"negative_width", {100, 50}, {-20, 10},
                 {{110, 55, 0}, {110, 45, 0}, {90, 45, 0}, {110, 55, 0}, {90, 45, 0}, {90, 55, 0}}, false},
        QuadCase{"negative_height", {100, 50}, {20, -10},
                 {{90, 45, 0}, {90, 55, 0}, {110, 55, 0}, {90, 45, 0}, {110, 55, 0}, {110, 45, 0}}, false},
        // Half a turn: winding kept.
        QuadCase{"both_negative", {100, 50}, {-20, -10},
                 {{110, 45, 0}, {110, 55, 0}, {90, 55, 0}, {110, 45, 0}, {90, 55, 0}, {90, 45, 0}}, true},
        QuadCase{"negative_centre", {-3, -4.5f}, {1, 3},
                 {{-3.5f, -3, 0}, {-3.5f, -6, 0}, {-2.5f, -6, 0}, {-3.5f, -3, 0}, {-2.5f, -6, 0}, {-2.5f, -3, 0}}, true}),
    [](const testing::TestParamInfo<QuadCase>& info) { return std::string(info.param.name); });

// draw_quad is draw_quad_trans with the scale-then-translate matrix, so it
// writes the very bits that matrix gives, signed zeros, infinities and NaNs
// included (NaNs match as NaNs).
TEST_F(Quads, DrawQuadWritesTheBitsOfItsMatrix)
{
    setup_quietly();
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // Nine values in four nested loops give 6561 combinations. 1e-40f is subnormal and 3e38f lies
    // close to the largest float, so underflow and overflow are covered too.
    const float values[] = {0.0f, -0.0f, 1.5f, -2.25f, 1e-40f, 3e38f, inf, -inf, nan};
    const vec4 color = {0.5f, 0.25f, 1.0f, 0.75f};
    int mismatches = 0;
    for (float px : values)
        for (float py : values)
            for (float sx : values)
                for (float sy : values) {
                    // Rewinds the batch by hand, count and pointer together, so both quads of a
                    // round land at its start. Without it the 2500 vertices would run out after
                    // 208 rounds and a flush would break the test.
                    quad_batch->vertex_count = 0;
                    quad_batch->vertex_ptr = quad_batch->vertices;
                    draw_quad({px, py}, {sx, sy}, color);
                    draw_quad_trans(mat4Multiply(mat4Scale(sx, sy, 1.0f), mat4Translate(px, py, 0.0f)), color);
                    const char* bytes = static_cast<const char*>(quad_batch->vertices);
                    // The draw_quad vertices fill the first 168 bytes and the draw_quad_trans
                    // vertices the next 168. Mismatches are all counted, but only the first five
                    // are reported.
                    if (!same_floats(bytes, bytes + 6 * 28, 6 * 28) && ++mismatches <= 5)
                        ADD_FAILURE() << "pos (" << px << ", " << py << "), size (" << sx << ", " << sy << ")";
                }
    EXPECT_EQ(mismatches, 0);
    EXPECT_TRUE(recgl.calls.empty());
}

// With the identity matrix the output must equal the library's own corner table, a unit square
// centred on the origin, so the table and the drawn vertices are checked against the same
// literals.
TEST_F(Quads, IdentityTransformWritesTheCornerTable)
{
    setup_quietly();
    draw_quad_trans(mat4Identity(), {1, 0, 0, 1});
    std::vector<QuadVertex> v = written(quad_batch);
    ASSERT_EQ(v.size(), 6u);
    const float corners[6][3] = {{-0.5f, 0.5f, 0}, {-0.5f, -0.5f, 0}, {0.5f, -0.5f, 0},
                                 {-0.5f, 0.5f, 0}, {0.5f, -0.5f, 0},  {0.5f, 0.5f, 0}};
    for (int i = 0; i < 6; i++) {
        EXPECT_EQ(v[i].Position.x, corners[i][0]) << i;
        EXPECT_EQ(v[i].Position.y, corners[i][1]) << i;
        EXPECT_EQ(v[i].Position.z, corners[i][2]) << i;
        EXPECT_EQ(quad_vertex_positions[i].x, corners[i][0]) << i;
        EXPECT_EQ(quad_vertex_positions[i].y, corners[i][1]) << i;
        EXPECT_EQ(quad_vertex_positions[i].z, corners[i][2]) << i;
    }
}

TEST_F(Quads, TransformIsAppliedWithoutDivisionByW)
{
    setup_quietly();
    mat4 transform = mat4Translate(10, 20, 30);
    transform.m3 = 4;  // would halve or worse every coordinate if w were divided out
    transform.m15 = 2;
    draw_quad_trans(transform, {1, 1, 1, 1});
    std::vector<QuadVertex> v = written(quad_batch);
    // The first corner (-0.5, 0.5, 0) moved by (10, 20, 30), just as if m3 and m15 had been left
    // alone.
    EXPECT_EQ(v[0].Position.x, 9.5f);
    EXPECT_EQ(v[0].Position.y, 20.5f);
    EXPECT_EQ(v[0].Position.z, 30.0f);
}

TEST_F(Quads, ColoursAreStoredUnchanged)
{
    setup_quietly();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // Values outside 0 to 1, a negative zero and a NaN show that nothing is clamped or normalised
    // on the way into the batch.
    const vec4 colors[] = {{-1.0f, 2.5f, 1e30f, -0.0f}, {nan, 255.0f, -1e-30f, 7.0f}};
    for (const vec4& color : colors) draw_quad({0, 0}, {1, 1}, color);
    std::vector<QuadVertex> v = written(quad_batch);
    ASSERT_EQ(v.size(), 12u);
    for (size_t i = 0; i < v.size(); i++) {
        // Six vertices a quad: 0 to 5 carry the first colour, 6 to 11 the second.
        const vec4& c = colors[i / 6];
        EXPECT_TRUE(same_bits(v[i].Color.x, c.x) && same_bits(v[i].Color.y, c.y) &&
                    same_bits(v[i].Color.z, c.z) && same_bits(v[i].Color.w, c.w))
            << "vertex " << i;
    }
}

// 2500 / 6 leaves room for 416 whole quads, or 2496 vertices. The 4 places left over cannot hold
// another quad, so the next one has to flush before it writes.
TEST_F(Quads, FittingQuadsMakeNoGlCallAndThe417thFlushesFirst)
{
    setup_quietly();
    // Gives quad n its own centre (n, 2n), so a lost, repeated or misplaced quad changes the bytes
    // compared below.
    auto nth = [](int n) { return vec2{static_cast<float>(n), static_cast<float>(2 * n)}; };
    for (int n = 0; n < 416; n++) draw_quad(nth(n), {1, 1}, {1, 1, 1, 1});
    // The message is built only on failure, when there is at least one call, so calls[0] exists
    // whenever it is read.
    EXPECT_TRUE(recgl.calls.empty()) << recgl.calls.size() << " calls, first " << recgl_call_text(recgl.calls[0]);
    EXPECT_EQ(quad_batch->vertex_count, 2496u);
    // Copied before the next draw, which empties the batch and writes over its start.
    const std::string full(static_cast<const char*>(quad_batch->vertices), 2496 * 28);

    draw_quad(nth(416), {1, 1}, {0, 0, 0, 1});
    // A flush in the middle of the frame leaves program and vertex array bound.
    EXPECT_EQ(recgl_call_texts(), (Texts{"glUseProgram(3)", "glNamedBufferSubData(1, 0, 69888)",
                                         "glBindVertexArray(1)", "glDrawArrays(4, 0, 2496)"}));
    // Compared inside EXPECT_TRUE so that a failure does not print 69888 bytes twice.
    EXPECT_TRUE(recgl_nth_call("glNamedBufferSubData").bytes == full);
    EXPECT_EQ(quad_batch->stats.draw_calls, 1u);
    EXPECT_EQ(quad_batch->stats.total_verts, 2496u);

    // The new quad is the first of the emptied batch.
    EXPECT_EQ(quad_batch->vertex_count, 6u);
    std::vector<QuadVertex> v = written(quad_batch);
    // Vertex 1 is the bottom left corner, half a unit below the centre (416, 832) on both axes.
    // The black colour sets this quad apart from the white ones it replaced.
    EXPECT_EQ(v[1].Position.x, 416 - 0.5f);
    EXPECT_EQ(v[1].Position.y, 832 - 0.5f);
    EXPECT_EQ(v[1].Color.x, 0.0f);
}

TEST_F(Quads, EndOfFrameFlushUploadsTheQuadsInTheGpuFormat)
{
    setup_quietly();
    draw_quad({100, 50}, {20, 10}, {0.1f, 0.2f, 0.3f, 0.4f});
    draw_quad({-7, 8}, {2, 2}, {1, 0, 1, 0});
    flush();
    auto uploads = recgl_calls_named("glNamedBufferSubData");
    ASSERT_EQ(uploads.size(), 1u);
    std::vector<QuadVertex> v = decode(uploads[0].bytes);
    ASSERT_EQ(v.size(), 12u);
    // Vertex 2 is the bottom right of the first quad, 100 + 10 and 50 - 5. Vertex 6 opens the
    // second quad at its top left, -7 - 1 and 8 + 1.
    EXPECT_EQ(v[2].Position.x, 110.0f);
    EXPECT_EQ(v[2].Position.y, 45.0f);
    EXPECT_EQ(v[5].Color.w, 0.4f);
    EXPECT_EQ(v[6].Position.x, -8.0f);
    EXPECT_EQ(v[6].Position.y, 9.0f);
    EXPECT_EQ(v[11].Color.z, 1.0f);
    // Both quads go out in one draw of 12 vertices. If the call were missing its argument list
    // would be empty, and at() would throw instead of reading past the end.
    EXPECT_EQ(recgl_nth_call("glDrawArrays", 0).args.at(2), 12);
}

// Calls no setup, so quad_batch is still null. EXPECT_EXIT runs the statement in a child process,
// which lets the abort be observed without ending the test run.
TEST_F(QuadsDeathTest, DrawingBeforeSetupAborts)
{
    // The report names the function called, not the one it calls on to.
    const auto names_the_missing_call = [](const char* function) {
        // The opening bracket after the name keeps draw_quad from matching a report about
        // draw_quad_trans.
        return AllOf(HasSubstr("quad_batch != NULL"), HasSubstr("quad_batch is null, was setup_quads() called?"),
                     HasSubstr("src/quad.cpp"), HasSubstr(std::string(" vostrel::") + function + "("));
    };
    EXPECT_EXIT(draw_quad({1, 1}, {1, 1}, {1, 1, 1, 1}), KilledBySignal(SIGABRT), names_the_missing_call("draw_quad"));
    EXPECT_EXIT(draw_quad_trans(mat4Identity(), {1, 1, 1, 1}), KilledBySignal(SIGABRT),
                names_the_missing_call("draw_quad_trans"));
}
