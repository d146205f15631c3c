// The program's own vertices on the recorded GL: what canvas_triangles and
// canvas_mesh write, in which draw, and the misuse they refuse.
#include <csignal>
#include <cstdint>
#include <limits>
#include <ostream>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "batch.hpp"
#include "canvas.hpp"
#include "recorded_gl.hpp"
#include "textures.hpp"

namespace {

class CanvasVertices : public testing::Test {
protected:
    void SetUp() override
    {
        recgl_fresh_library();
        recgl_setup_quietly(setup_canvas);
    }

    void TearDown() override { recgl_fresh_library(); }

    static CanvasBatchData* data() { return static_cast<CanvasBatchData*>(canvas_batch->data); }

    static std::vector<TextureQuadVertex> pending()
    {
        const auto* v = static_cast<const TextureQuadVertex*>(canvas_batch->vertices);
        return {v, v + canvas_batch->vertex_count};
    }
};

// Vertex i of a test mesh: its x is i, so that the writes show the order.
CanvasVertex numbered(int i)
{
    const float f = static_cast<float>(i);
    return {{f, 2.0f * f}, {0.25f, 0.5f, 0.75f, 1.0f}, {f / 8.0f, 1.0f - f / 8.0f}};
}

// The first vertex count of every glDrawArrays recorded.
std::vector<uint32_t> drawn_counts()
{
    std::vector<uint32_t> counts;
    for (const GlCall& call : recgl_calls_named("glDrawArrays")) counts.push_back(static_cast<uint32_t>(call.args[2]));
    return counts;
}

}  // namespace

// Each vertex keeps its position, colour and texture coordinates, and
// carries the unit its texture took; the white texture is the canvas's own.
TEST_F(CanvasVertices, TrianglesKeepEveryValueAndTheirTexturesUnit)
{
    std::vector<CanvasVertex> v;
    for (int i = 0; i < 6; i++) v.push_back(numbered(i));
    canvas_rect({1, 1}, {2, 2}, {1, 1, 1, 1});  // takes unit 0 for white
    canvas_triangles(7, v.data(), 6);
    const std::vector<TextureQuadVertex> out = pending();
    ASSERT_EQ(out.size(), 12u);
    for (int i = 0; i < 6; i++) {
        const TextureQuadVertex& w = out[6 + i];
        EXPECT_EQ(w.Position.x, v[i].position.x);
        EXPECT_EQ(w.Position.y, v[i].position.y);
        EXPECT_EQ(w.Tint.x, v[i].color.x);
        EXPECT_EQ(w.Tint.w, v[i].color.w);
        EXPECT_EQ(w.TexCoord.x, v[i].uv.x);
        EXPECT_EQ(w.TexCoord.y, v[i].uv.y);
        EXPECT_EQ(w.TexID, 1.0f) << "the second texture of the draw";
    }
    EXPECT_EQ(canvas_white_texture(), data()->white);
    EXPECT_EQ(data()->unit_textures[0], data()->white);
}

// A triangle with a NaN or an infinity in any of its values is left out;
// the triangles around it are written.
TEST_F(CanvasVertices, ATriangleThatIsNotFiniteIsLeftOutAndTheOthersDrawn)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    struct Case {
        const char* name;
        void (*spoil)(CanvasVertex& v, float bad);
        float bad;
    };
    const Case cases[] = {
        {"x", [](CanvasVertex& v, float bad) { v.position.x = bad; }, nan},
        {"y", [](CanvasVertex& v, float bad) { v.position.y = bad; }, -inf},
        {"red", [](CanvasVertex& v, float bad) { v.color.x = bad; }, inf},
        {"alpha", [](CanvasVertex& v, float bad) { v.color.w = bad; }, nan},
        {"u", [](CanvasVertex& v, float bad) { v.uv.x = bad; }, inf},
        {"v", [](CanvasVertex& v, float bad) { v.uv.y = bad; }, nan},
    };
    for (const Case& c : cases) {
        std::vector<CanvasVertex> v;
        for (int i = 0; i < 9; i++) v.push_back(numbered(i));
        c.spoil(v[4], c.bad);
        canvas_triangles(2, v.data(), 9);
        const std::vector<TextureQuadVertex> out = pending();
        ASSERT_EQ(out.size(), 6u) << c.name;
        EXPECT_EQ(out[2].Position.x, 2.0f) << c.name;
        EXPECT_EQ(out[3].Position.x, 6.0f) << c.name;
        flush();
    }
}

// A mesh writes its triangles vertex by vertex in the order of its indices.
TEST_F(CanvasVertices, AMeshWritesTheVerticesItsIndicesName)
{
    const CanvasVertex v[4] = {numbered(0), numbered(1), numbered(2), numbered(3)};
    const uint32_t indices[6] = {0, 1, 2, 2, 3, 0};
    canvas_mesh(canvas_white_texture(), v, 4, indices, 6);
    const std::vector<TextureQuadVertex> out = pending();
    ASSERT_EQ(out.size(), 6u);
    for (int i = 0; i < 6; i++) EXPECT_EQ(out[i].Position.x, static_cast<float>(indices[i])) << "vertex " << i;
}

// Larger than one draw's storage, triangles and meshes go on in the next
// draw where the last whole triangle ended: nothing is cut or refused.
TEST_F(CanvasVertices, GeometryLargerThanADrawGoesOnOverSeveralDraws)
{
    const uint32_t per_draw = (CANVAS_MAX_VERTICES - 1) / 3 * 3;
    const int total = 3 * 50000;  // 150,000 vertices: two full draws and part of a third
    std::vector<CanvasVertex> v;
    for (int i = 0; i < total; i++) v.push_back(numbered(i % 1000));
    canvas_triangles(canvas_white_texture(), v.data(), total);
    EXPECT_THAT(drawn_counts(), testing::ElementsAre(per_draw, per_draw));
    EXPECT_EQ(canvas_batch->vertex_count, total - 2 * per_draw);
    flush();

    recgl_reset();
    std::vector<uint32_t> indices;
    for (int i = 0; i < total; i++) indices.push_back(static_cast<uint32_t>(i % 999));
    canvas_mesh(canvas_white_texture(), v.data(), 999, indices.data(), total);
    EXPECT_THAT(drawn_counts(), testing::ElementsAre(per_draw, per_draw));
    EXPECT_EQ(canvas_batch->vertex_count, total - 2 * per_draw);
    EXPECT_EQ(pending().back().Position.x, static_cast<float>((total - 1) % 999));
}

namespace {

struct VertexMisuse {
    const char* name;
    void (*call)();
    const char* function;
    const char* message;
};

void PrintTo(const VertexMisuse& c, std::ostream* out)
{
    *out << c.name;
}

const CanvasVertex THREE[3] = {};
const uint32_t PAST_THE_END[3] = {0, 1, 3};

const VertexMisuse VERTEX_MISUSES[] = {
    {"TrianglesBeforeTheCanvas", [] { canvas_triangles(1, THREE, 3); }, "canvas_triangles",
     "canvas_triangles: canvas_batch is null, was setup_canvas() called?"},
    {"WhiteBeforeTheCanvas", [] { canvas_white_texture(); }, "canvas_white_texture",
     "canvas_white_texture: canvas_batch is null, was setup_canvas() called?"},
    {"TrianglesOfTwoVertices",
     [] {
         setup_canvas();
         canvas_triangles(1, THREE, 2);
     },
     "canvas_triangles", "canvas_triangles: count is not a multiple of 3"},
    {"AMeshIndexPastTheVertices",
     [] {
         setup_canvas();
         canvas_mesh(1, THREE, 3, PAST_THE_END, 3);
     },
     "canvas_mesh", "canvas_mesh: an index is not below vertex_count"},
    {"AMeshOfFourIndices",
     [] {
         setup_canvas();
         canvas_mesh(1, THREE, 3, PAST_THE_END, 4);
     },
     "canvas_mesh", "canvas_mesh: index_count is not a multiple of 3"},
};

class CanvasVerticesDeathTest : public testing::TestWithParam<VertexMisuse> {
protected:
    // The child starts this program afresh instead of forking this process.
    void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};

}  // namespace

TEST_P(CanvasVerticesDeathTest, AbortsWithItsMessage)
{
    const VertexMisuse& misuse = GetParam();
    auto run = [&] {
        recgl_load();
        misuse.call();
    };
    EXPECT_EXIT(run(), testing::KilledBySignal(SIGABRT),
                testing::AllOf(testing::HasSubstr(misuse.message), testing::HasSubstr(std::string(misuse.function) + "("),
                               testing::HasSubstr("src/canvas.cpp")));
}

INSTANTIATE_TEST_SUITE_P(Canvas, CanvasVerticesDeathTest, testing::ValuesIn(VERTEX_MISUSES),
                         [](const testing::TestParamInfo<VertexMisuse>& info) { return std::string(info.param.name); });
