// The quad writers skip the matrix product and transform four corners at a
// time. Here every byte they write is compared with the plain path:
// mat4Multiply(mat4Scale, mat4Translate), then vec3Transform of each of the
// six corners of quad_vertex_positions, stored field by field.
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include <unistd.h>

#include <gtest/gtest.h>

#include "batch.hpp"
#include "quad.hpp"
#include "quad_internal.hpp"
#include "quad_lanes.hpp"
#include "recorded_gl.hpp"
#include "textures.hpp"
#include "textures_internal.hpp"

namespace {

// Signed zeros, subnormals, the ends of the normal range, negative sizes
// and values whose sums round.
const float EDGE_VALUES[] = {
    0.0f, -0.0f, 1e-45f, -1e-45f, 3e-41f, -3e-41f, FLT_MIN, -FLT_MIN, 0.5f, -0.5f, 1.0f, -3.75f,
    0.1f, 16777217.0f, 1e20f, -1e20f, FLT_MAX, -FLT_MAX, 3.4e38f, 123.456f,
};

// Builds the expected contents of one coloured quad: six vertices of a position (three floats) and
// a colour (four), 28 bytes each and 168 in total. Raw bytes are compared rather than floats
// because 0.0f == -0.0f would hide a lost sign, and a NaN is unequal even to itself.
std::string quad_bytes(mat4 transform, vec4 color)
{
    std::string bytes;
    for (const vec3& corner : quad_vertex_positions) {
        vec3 p = vec3Transform(corner, transform);
        bytes.append(reinterpret_cast<const char*>(&p), sizeof p);
        bytes.append(reinterpret_cast<const char*>(&color), sizeof color);
    }
    return bytes;
}

// The textured counterpart of quad_bytes, with a texture coordinate and the unit added to each
// vertex: 12 + 16 + 8 + 4 = 40 bytes. The unit is converted to float first, since that is how the
// vertex stores it.
std::string texture_quad_bytes(mat4 transform, vec4 tint, uint32_t unit)
{
    std::string bytes;
    const float id = static_cast<float>(unit);
    for (int i = 0; i < 6; i++) {
        vec3 p = vec3Transform(quad_vertex_positions[i], transform);
        bytes.append(reinterpret_cast<const char*>(&p), sizeof p);
        bytes.append(reinterpret_cast<const char*>(&tint), sizeof tint);
        bytes.append(reinterpret_cast<const char*>(&texture_quad_texcoords[i]), sizeof(vec2));
        bytes.append(reinterpret_cast<const char*>(&id), sizeof id);
    }
    return bytes;
}

// The argument order matters because matrix products do not commute: swapped, the size would scale
// the position as well.
mat4 rect_matrix(vec2 pos, vec2 size)
{
    return mat4Multiply(mat4Scale(size.x, size.y, 1.0f), mat4Translate(pos.x, pos.y, 0.0f));
}

// Any finite float, from its bits: every exponent is as likely as any other.
float random_finite(std::mt19937& rng)
{
    // Bit patterns with all exponent bits set are infinities or NaNs, one in 256, so the loop
    // rarely needs a second round.
    for (;;) {
        uint32_t bits = static_cast<uint32_t>(rng());
        float value;
        // Copying the bits avoids reading an integer through a float pointer, which the aliasing
        // rules forbid.
        memcpy(&value, &bits, sizeof value);
        if (std::isfinite(value)) return value;
    }
}

// Half of the draws get everyday values: a window's positions and sizes.
float random_input(std::mt19937& rng)
{
    if (rng() % 2 == 0) return random_finite(rng);
    return std::uniform_real_distribution<float>(-1000.0f, 1000.0f)(rng);
}

// On average a quarter of the fields get any finite value, a quarter an edge value and half a
// value between -2 and 2, so extreme and ordinary terms meet in the same sums.
mat4 random_matrix(std::mt19937& rng)
{
    mat4 m;
    // Walks the matrix as 16 consecutive floats, which needs m0 to be the first field and nothing
    // but floats behind it. The order of the other fields does not matter here, as all are filled.
    float* field = &m.m0;
    for (int i = 0; i < 16; i++) {
        switch (rng() % 4) {
        case 0: field[i] = random_finite(rng); break;
        case 1: field[i] = EDGE_VALUES[rng() % std::size(EDGE_VALUES)]; break;
        default: field[i] = std::uniform_real_distribution<float>(-2.0f, 2.0f)(rng); break;
        }
    }
    return m;
}

// Lists the fields in memory order. std::to_string keeps six decimals, so a subnormal such as
// 1e-45 shows up as 0.000000 in a failure message.
std::string describe(const mat4& m)
{
    const float* field = &m.m0;
    std::string text;
    for (int i = 0; i < 16; i++) text += std::to_string(field[i]) + (i < 15 ? " " : "");
    return text;
}

// Sets up both batches for real, then lets the tests read vertices straight from the batch
// storage. empty() rewinds a batch without drawing it, and last_quad() looks back from the write
// pointer.
class FastPathEquivalence : public testing::Test {
protected:
    void SetUp() override
    {
        recgl_fresh_library();
        // A fatal failure here ends SetUp, and the test body is then skipped.
        ASSERT_EQ(chdir(VOSTREL_SOURCE_DIR), 0);
        start_stdout_capture();
        setup_quads();
        setup_textures();
        // Pushes out text still buffered by stdio while the capture is on; otherwise it could
        // surface after the capture has stopped.
        fflush(stdout);
        stop_stdout_capture();
        // The tests below make hundreds of thousands of draws and check none of the recorded
        // calls.
        recgl.recording = false;
    }
    void TearDown() override { recgl_fresh_library(); }

    static void empty(RenderBatch* batch)
    {
        batch->vertex_count = 0;
        batch->vertex_ptr = batch->vertices;
        // Starting again at unit 0 is what lets the edge-case test expect unit 0 for each of its
        // quads.
        if (batch->data != nullptr) static_cast<TextureQuadBatchData*>(batch->data)->texture_index = 0.0f;
    }

    // The bytes of the quad just written.
    static std::string last_quad(const RenderBatch* batch)
    {
        // The write pointer stands just past the newest vertex. This also holds when the draw
        // caused a flush, because the flush comes before the quad is written. At least one quad
        // must have been written since the last rewind.
        size_t size = 6 * batch->vertex_size;
        return std::string(static_cast<const char*>(batch->vertex_ptr) - size, size);
    }
};

TEST_F(FastPathEquivalence, DrawQuadMatchesTheMatrixOverEveryEdgeCombination)
{
    // A negative zero, a subnormal and a value above 1 show that the colour is stored unchanged,
    // neither normalised nor clamped.
    const vec4 color = {0.25f, -0.0f, 1e-45f, 2.0f};
    int mismatches = 0;
    for (float px : EDGE_VALUES)
        for (float py : EDGE_VALUES)
            for (float sx : EDGE_VALUES)
                for (float sy : EDGE_VALUES) {
                    empty(quad_batch);
                    draw_quad({px, py}, {sx, sy}, color);
                    // The counter rises only on a mismatch, thanks to the short circuit. Of the
                    // 20^4 = 160000 combinations, at most five are printed, while the check after
                    // the loops still sees the full count.
                    if (last_quad(quad_batch) != quad_bytes(rect_matrix({px, py}, {sx, sy}), color) &&
                        ++mismatches <= 5)
                        ADD_FAILURE() << "pos (" << px << ", " << py << "), size (" << sx << ", " << sy << ")";
                }
    EXPECT_EQ(mismatches, 0);
}

TEST_F(FastPathEquivalence, DrawTextureMatchesTheMatrixOverEveryEdgeCombination)
{
    const vec4 tint = {-0.0f, 0.5f, 3e-41f, 1.0f};
    int mismatches = 0;
    for (float px : EDGE_VALUES)
        for (float py : EDGE_VALUES)
            for (float sx : EDGE_VALUES)
                for (float sy : EDGE_VALUES) {
                    empty(texture_quad_batch);
                    // The texture id 7 does not appear in the expected bytes; the vertex carries
                    // the unit.
                    draw_texture(7, {px, py}, {sx, sy}, tint);
                    if (last_quad(texture_quad_batch) != texture_quad_bytes(rect_matrix({px, py}, {sx, sy}), tint, 0) &&
                        ++mismatches <= 5)
                        ADD_FAILURE() << "pos (" << px << ", " << py << "), size (" << sx << ", " << sy << ")";
                }
    EXPECT_EQ(mismatches, 0);
}

// Drawn one after another, so the flush before a full batch (every 416
// coloured quads) and before the units run out (every 32 textured quads)
// is crossed many times.
TEST_F(FastPathEquivalence, RandomQuadsMatchTheMatrixAcrossFlushes)
{
    std::mt19937 rng(20261220);
    int mismatches = 0;
    for (int i = 0; i < 100000; i++) {
        vec2 pos = {random_input(rng), random_input(rng)};
        vec2 size = {random_input(rng), random_input(rng)};
        vec4 color = {random_finite(rng), random_finite(rng), random_finite(rng), random_finite(rng)};
        // Each textured quad takes a new unit, even though the texture is the same one throughout,
        // and a flush starts over at 0. With 32 units, quad 31 gets unit 31 and quad 32 gets unit
        // 0.
        uint32_t unit = static_cast<uint32_t>(i % max_textures);

        draw_quad(pos, size, color);
        draw_texture(3, pos, size, color);
        bool same = last_quad(quad_batch) == quad_bytes(rect_matrix(pos, size), color) &&
                    last_quad(texture_quad_batch) == texture_quad_bytes(rect_matrix(pos, size), color, unit);
        if (!same && ++mismatches <= 5)
            ADD_FAILURE() << "quad " << i << ": pos (" << pos.x << ", " << pos.y << "), size (" << size.x << ", "
                          << size.y << ")";
    }
    EXPECT_EQ(mismatches, 0);
    // Proves that the flushes really happened, which equal bytes alone would not show. 416 quads
    // fill 2496 of 2500 vertices and the next one flushes, giving 240 draws; 32 units per batch
    // give 3124 draws on the textured side.
    EXPECT_GT(quad_batch->stats.draw_calls, 200u);
    EXPECT_GT(texture_quad_batch->stats.draw_calls, 3000u);
}

// Covers the entry points that take a matrix, where all 16 fields vary instead of just a scale and
// a translation.
TEST_F(FastPathEquivalence, TransformedQuadsMatchVec3TransformAcrossFlushes)
{
    std::mt19937 rng(4);
    int mismatches = 0;
    for (int i = 0; i < 100000; i++) {
        mat4 m = random_matrix(rng);
        vec4 color = {random_finite(rng), 0.5f, -0.0f, 1.0f};
        uint32_t unit = static_cast<uint32_t>(i % max_textures);

        draw_quad_trans(m, color);
        draw_texture_trans(5, m, color);
        bool same = last_quad(quad_batch) == quad_bytes(m, color) &&
                    last_quad(texture_quad_batch) == texture_quad_bytes(m, color, unit);
        if (!same && ++mismatches <= 5) ADD_FAILURE() << "matrix " << describe(m);
    }
    EXPECT_EQ(mismatches, 0);
}

// The writers store whole 16-byte lanes that overlap inside a vertex; none
// may reach the bytes behind the quad, which still hold older vertices.
TEST_F(FastPathEquivalence, WritesStayInsideTheQuad)
{
    // The rotation makes x and y of each corner depend on both input coordinates, unlike the plain
    // rectangle.
    const mat4 turned = mat4Multiply(mat4RotateZ(0.5f), mat4Translate(3.0f, 4.0f, 0.0f));
    for (RenderBatch* batch : {quad_batch, texture_quad_batch}) {
        for (int draw = 0; draw < 4; draw++) {
            empty(batch);
            // Marks room for two quads after the rewind, so the draw overwrites the first half and
            // the second half must keep the pattern. A textured quad ends at byte 240, and its
            // last vertex has 12 bytes after the tint: a 16-byte store starting there would reach
            // byte 244.
            memset(batch->vertices, 0xA5, 2 * 6 * batch->vertex_size);
            switch (draw) {
            case 0: draw_quad({1, 2}, {3, 4}, {1, 1, 1, 1}); break;
            case 1: draw_quad_trans(turned, {1, 1, 1, 1}); break;
            case 2: draw_texture(1, {1, 2}, {3, 4}, {1, 1, 1, 1}); break;
            case 3: draw_texture_trans(1, turned, {1, 1, 1, 1}); break;
            }
            const auto* behind = static_cast<const unsigned char*>(batch->vertices) + 6 * batch->vertex_size;
            bool untouched = true;
            for (size_t i = 0; i < 6 * batch->vertex_size; i++) untouched = untouched && behind[i] == 0xA5;
            EXPECT_TRUE(untouched) << "draw " << draw << " into the batch of vertex size " << batch->vertex_size;
        }
    }
}

// Requires the two versions to give the same answer, whatever that answer is, so a change to one
// must be made in the other too.
TEST_F(FastPathEquivalence, InlineFlushTestAgreesWithBatchNeedsFlush)
{
    struct Case {
        uint32_t vertex_count;
        size_t vertex_size;
        uint32_t max_vertices;
    };
    // Adding 6 to 2493 stays one below the limit of 2500, while 2494 reaches it. UINT32_MAX - 2
    // plus 6 wraps to 3 in 32 bits, and 100 vertices of SIZE_MAX / 3 bytes overflow a size_t. The
    // 2^40-byte vertices put 5 + 6 = 11 exactly at one limit and just under the other.
    const Case cases[] = {
        {0, 28, 2500},          {2493, 28, 2500},       {2494, 28, 2500},        {2495, 40, 2500},
        {0, 0, 2500},           {10, 0, 0},             {0, 28, 6},              {0, 28, 7},
        {UINT32_MAX - 2, 28, 2500}, {UINT32_MAX - 5, 40, UINT32_MAX}, {100, SIZE_MAX / 3, 200},
        {5, size_t{1} << 40, 11}, {5, size_t{1} << 40, 12},
    };
    RenderBatch batch = {};
    for (const Case& c : cases)
        for (uint32_t add : {0u, 1u, 6u, 7u}) {
            batch.vertex_count = c.vertex_count;
            batch.vertex_size = c.vertex_size;
            batch.max_vertices = c.max_vertices;
            EXPECT_EQ(batch_needs_flush_inline(&batch, add), batch_needs_flush(&batch, add))
                << c.vertex_count << " + " << add << " vertices of " << c.vertex_size << " bytes, max "
                << c.max_vertices;
        }
}

}  // namespace
