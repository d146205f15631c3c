// Geometry on the recorded GL: what canvas_triangles and canvas_mesh write
// and in which draw, and of the shapes built on them the input that draws
// nothing, the triangles polygons are cut into, the regions of a sheet's
// cells; and the misuse that fails an assertion.
#include <algorithm>
#include <cmath>
#include <csignal>
#include <cstdint>
#include <functional>
#include <limits>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "batch.hpp"
#include "canvas.hpp"
#include "canvas_internal.hpp"
#include "geometry.hpp"
#include "log.hpp"
#include "recgl_canvas.hpp"
#include "recorded_gl.hpp"
#include "textures.hpp"

namespace {

constexpr vec4 OPAQUE = {1, 1, 1, 1};

class Geometry : public RecglCanvasTest {
protected:
    // The area the pending triangles cover, each counted once whatever its
    // winding.
    static double pending_area()
    {
        const std::vector<CanvasGpuVertex> v = pending();
        double area = 0;
        // A triangle is a quad whose fourth corner repeats its third.
        for (size_t i = 0; i + 3 < v.size(); i += 4) {
            const double ax = v[i + 1].position.x - v[i].position.x, ay = v[i + 1].position.y - v[i].position.y;
            const double bx = v[i + 2].position.x - v[i].position.x, by = v[i + 2].position.y - v[i].position.y;
            area += 0.5 * std::fabs(ax * by - ay * bx);
        }
        return area;
    }
};

double polygon_area(const std::vector<vec2>& p)
{
    double sum = 0;
    for (size_t i = 0; i < p.size(); i++) {
        const vec2 a = p[i], b = p[(i + 1) % p.size()];
        sum += static_cast<double>(a.x) * b.y - static_cast<double>(a.y) * b.x;
    }
    return 0.5 * std::fabs(sum);
}

// Vertex i of a test mesh: its x is i, so that the writes show the order.
CanvasVertex numbered(int i)
{
    const float f = static_cast<float>(i);
    return {{f, 2.0f * f}, {0.25f, 0.5f, 0.75f, 1.0f}, {f / 8.0f, 1.0f - f / 8.0f}};
}

// The index count of every glDrawElements recorded.
std::vector<uint32_t> drawn_counts()
{
    std::vector<uint32_t> counts;
    for (const GlCall& call : recgl_calls_named("glDrawElements")) counts.push_back(static_cast<uint32_t>(call.args[1]));
    return counts;
}

}  // namespace

// Each vertex keeps its position, colour and texture coordinates, and
// carries the unit its texture took; the white texture is the canvas's own.
TEST_F(Geometry, TrianglesKeepEveryValueAndTheirTexturesUnit)
{
    std::vector<CanvasVertex> v;
    for (int i = 0; i < 6; i++) v.push_back(numbered(i));
    canvas_rect({1, 1}, {2, 2}, {1, 1, 1, 1});  // takes unit 0 for white
    canvas_triangles(7, v.data(), 6);
    const std::vector<CanvasGpuVertex> out = pending();
    // The rectangle's quad, then each triangle as a quad whose fourth
    // corner repeats its third.
    ASSERT_EQ(out.size(), 12u);
    for (int i = 0; i < 8; i++) {
        const CanvasGpuVertex& w = out[4 + i];
        const CanvasVertex& c = v[3 * (i / 4) + std::min(i % 4, 2)];
        EXPECT_EQ(w.position.x, c.position.x) << "vertex " << i;
        EXPECT_EQ(w.position.y, c.position.y) << "vertex " << i;
        EXPECT_EQ(w.color, canvas_color_bits(c.color)) << "vertex " << i;
        EXPECT_EQ(w.uv.x, c.uv.x) << "vertex " << i;
        EXPECT_EQ(w.uv.y, c.uv.y) << "vertex " << i;
        EXPECT_EQ(w.unit, 1u) << "the second texture of the draw";
    }
    EXPECT_EQ(canvas_white_texture(), data()->white);
    EXPECT_EQ(data()->unit_textures[0], data()->white);
}

// Every vertex's colour becomes the bytes canvas_color_bits makes of it,
// each channel clamped and rounded alone, whichever corner it is on:
// values far outside [0, 1], at the edges, and halfway between two bytes.
TEST_F(Geometry, TriangleColoursArePackedAsEveryOtherColour)
{
    const float values[] = {-3e38f, -1.0f, -0.0f, 0.0f, 0.4f / 255.0f, 0.6f / 255.0f, 1.0f / 255.0f, 0.5f,
                            127.5f / 255.0f, 0.999f, 1.0f, 1.0001f, 254.5f / 255.0f, 3e38f};
    const int n = static_cast<int>(std::size(values));
    std::vector<CanvasVertex> v;
    for (int i = 0; i < 3 * n; i++) {
        CanvasVertex c = numbered(i);
        c.color = {values[i % n], values[(i + 3) % n], values[(i + 7) % n], values[(i / 3 + i) % n]};
        v.push_back(c);
    }
    canvas_triangles(canvas_white_texture(), v.data(), static_cast<int>(v.size()));
    const std::vector<CanvasGpuVertex> out = pending();
    ASSERT_EQ(out.size(), 4u * n);
    for (size_t i = 0; i < out.size(); i++) {
        const CanvasVertex& c = v[3 * (i / 4) + std::min<size_t>(i % 4, 2)];
        EXPECT_EQ(out[i].color, canvas_color_bits(c.color))
            << "vertex " << i << ": " << c.color.x << " " << c.color.y << " " << c.color.z << " " << c.color.w;
    }
}

// A triangle with a NaN or an infinity in any of its values is left out;
// the triangles around it are written.
TEST_F(Geometry, ATriangleThatIsNotFiniteIsLeftOutAndTheOthersDrawn)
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
        const std::vector<CanvasGpuVertex> out = pending();
        ASSERT_EQ(out.size(), 8u) << c.name;
        EXPECT_EQ(out[2].position.x, 2.0f) << c.name;
        EXPECT_EQ(out[4].position.x, 6.0f) << c.name;
        flush();
    }
    // Values so large that their sum overflows are finite all the same.
    const float huge = std::numeric_limits<float>::max();
    CanvasVertex far[3] = {numbered(0), numbered(1), numbered(2)};
    far[0].position = {huge, huge};
    far[1].position = {huge, huge};
    far[2].color = {huge, huge, huge, huge};
    canvas_triangles(2, far, 3);
    const std::vector<CanvasGpuVertex> out = pending();
    ASSERT_EQ(out.size(), 4u);
    EXPECT_EQ(out[1].position.x, huge);
    EXPECT_EQ(out[2].color, 0xffffffffu);
}

// A triangle left out takes nothing: no room in the draw, no flush when
// the draw is full, no unit for its texture. Between triangles that are
// kept, wherever the draw ends, the others go where a call of the kept
// ones alone would put them.
TEST_F(Geometry, TrianglesLeftOutTakeNoRoomFlushOrUnit)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const uint32_t per_draw = (CANVAS_MAX_VERTICES - 1) / 4;
    CanvasVertex bad[3] = {numbered(0), numbered(1), numbered(2)};
    bad[1].color.y = nan;
    std::vector<CanvasVertex> fill;
    for (uint32_t i = 0; i < 3 * (per_draw - 1); i++) fill.push_back(numbered(7));
    // Room for one more triangle: bad, kept, bad, bad, kept (in the next
    // draw), kept, bad, kept.
    canvas_triangles(canvas_white_texture(), fill.data(), static_cast<int>(fill.size()));
    std::vector<CanvasVertex> mixed;
    for (int kept : {0, 1, 0, 0, 1, 1, 0, 1})
        for (int k = 0; k < 3; k++) mixed.push_back(kept ? numbered(10 * static_cast<int>(mixed.size() / 3) + k) : bad[k]);
    canvas_triangles(canvas_white_texture(), mixed.data(), static_cast<int>(mixed.size()));
    EXPECT_THAT(drawn_counts(), testing::ElementsAre(6 * per_draw)) << "the first kept triangle ends the draw";
    std::vector<CanvasGpuVertex> out = pending();
    ASSERT_EQ(out.size(), 12u);
    for (int i = 0; i < 12; i++) {
        const int triangle = i < 4 ? 4 : i < 8 ? 5 : 7;
        EXPECT_EQ(out[i].position.x, static_cast<float>(10 * triangle + std::min(i % 4, 2))) << "vertex " << i;
    }

    // The draw full again, then a call of nothing but left-out triangles
    // of a texture new to it: nothing is drawn, nothing taken.
    fill.resize(3 * (per_draw - 3));
    canvas_triangles(canvas_white_texture(), fill.data(), static_cast<int>(fill.size()));
    recgl_reset();
    const uint32_t units = data()->units_taken;
    std::vector<CanvasVertex> all_bad;
    for (int i = 0; i < 50; i++) all_bad.insert(all_bad.end(), bad, bad + 3);
    canvas_triangles(9, all_bad.data(), static_cast<int>(all_bad.size()));
    EXPECT_THAT(drawn_counts(), testing::ElementsAre());
    EXPECT_EQ(canvas_batch->vertex_count, 4 * per_draw);
    EXPECT_EQ(data()->units_taken, units);
    EXPECT_EQ(data()->last_texture, data()->white);
}

// A mesh writes its triangles vertex by vertex in the order of its indices.
TEST_F(Geometry, AMeshWritesTheVerticesItsIndicesName)
{
    const CanvasVertex v[4] = {numbered(0), numbered(1), numbered(2), numbered(3)};
    const uint32_t indices[6] = {0, 1, 2, 2, 3, 0};
    canvas_mesh(canvas_white_texture(), v, 4, indices, 6);
    const std::vector<CanvasGpuVertex> out = pending();
    const float expected[8] = {0, 1, 2, 2, 2, 3, 0, 0};  // each triangle's third corner twice
    ASSERT_EQ(out.size(), 8u);
    for (int i = 0; i < 8; i++) EXPECT_EQ(out[i].position.x, expected[i]) << "vertex " << i;
}

// Larger than one draw's storage, triangles and meshes go on in the next
// draw where the last whole triangle ended: nothing is cut or refused.
TEST_F(Geometry, GeometryLargerThanADrawGoesOnOverSeveralDraws)
{
    // A triangle takes a quad: four vertices, six indices.
    const uint32_t per_draw = (CANVAS_MAX_VERTICES - 1) / 4;
    const int total = 3 * 50000;  // 50,000 triangles: three full draws and part of a fourth
    const uint32_t left = (50000 - 3 * per_draw) * 4;
    std::vector<CanvasVertex> v;
    for (int i = 0; i < total; i++) v.push_back(numbered(i % 1000));
    canvas_triangles(canvas_white_texture(), v.data(), total);
    EXPECT_THAT(drawn_counts(), testing::ElementsAre(6 * per_draw, 6 * per_draw, 6 * per_draw));
    EXPECT_EQ(canvas_batch->vertex_count, left);
    flush();

    recgl_reset();
    std::vector<uint32_t> indices;
    for (int i = 0; i < total; i++) indices.push_back(static_cast<uint32_t>(i % 999));
    canvas_mesh(canvas_white_texture(), v.data(), 999, indices.data(), total);
    EXPECT_THAT(drawn_counts(), testing::ElementsAre(6 * per_draw, 6 * per_draw, 6 * per_draw));
    EXPECT_EQ(canvas_batch->vertex_count, left);
    EXPECT_EQ(pending().back().position.x, static_cast<float>((total - 1) % 999));
}

// Each argument in turn NaN or infinite, or finite values so large that a
// corner overflows: nothing is written. So do sizes, thicknesses, radii and
// spans with nothing to draw.
TEST_F(Geometry, InputThatIsNotFiniteOrEmptyDrawsNothing)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    const float huge = std::numeric_limits<float>::max();
    const vec2 path[3] = {{0, 0}, {10, 0}, {10, 10}};
    const vec2 bad_path[3] = {{0, 0}, {nan, 0}, {10, 10}};
    const vec2 same[3] = {{4, 4}, {4, 4}, {4, 4}};
    struct Case {
        const char* name;
        std::function<void()> draw;
    };
    const Case cases[] = {
        {"gradient pos", [&] { canvas_rect_gradient({nan, 0}, {2, 2}, OPAQUE, OPAQUE, OPAQUE, OPAQUE); }},
        {"gradient overflowing", [&] { canvas_rect_gradient({huge, 0}, {huge, 2}, OPAQUE, OPAQUE, OPAQUE, OPAQUE); }},
        {"gradient colour", [&] { canvas_rect_gradient({0, 0}, {2, 2}, OPAQUE, {inf, 0, 0, 1}, OPAQUE, OPAQUE); }},
        {"outline thickness", [&] { canvas_rect_outline({0, 0}, {20, 20}, nan, OPAQUE); }},
        {"outline of no thickness", [&] { canvas_rect_outline({0, 0}, {20, 20}, 0, OPAQUE); }},
        {"outline size", [&] { canvas_rect_outline({0, 0}, {inf, 20}, 2, OPAQUE); }},
        {"rounded radius", [&] { canvas_rounded_rect({0, 0}, {20, 20}, inf, OPAQUE); }},
        {"rounded colour", [&] { canvas_rounded_rect({0, 0}, {20, 20}, 3, {0, nan, 0, 1}); }},
        {"rounded overflowing", [&] { canvas_rounded_rect({huge, huge}, {huge, huge}, 3, OPAQUE); }},
        {"rounded outline thickness", [&] { canvas_rounded_rect_outline({0, 0}, {20, 20}, 3, -1, OPAQUE); }},
        {"rounded outline radius", [&] { canvas_rounded_rect_outline({0, 0}, {20, 20}, nan, 1, OPAQUE); }},
        {"polyline point", [&] { canvas_polyline(bad_path, 3, 2, OPAQUE, LINE_JOIN_MITER, false); }},
        {"polyline thickness", [&] { canvas_polyline(path, 3, inf, OPAQUE, LINE_JOIN_MITER, false); }},
        {"polyline of no thickness", [&] { canvas_polyline(path, 3, 0, OPAQUE, LINE_JOIN_ROUND, true); }},
        {"polyline of one point", [&] { canvas_polyline(path, 1, 2, OPAQUE, LINE_JOIN_BEVEL, false); }},
        {"polyline of one point repeated", [&] { canvas_polyline(same, 3, 2, OPAQUE, LINE_JOIN_ROUND, true); }},
        {"polygon point", [&] { canvas_polygon(bad_path, 3, OPAQUE); }},
        {"polygon colour", [&] { canvas_polygon(path, 3, {1, 1, 1, nan}); }},
        {"polygon of two points", [&] { canvas_polygon(path, 2, OPAQUE); }},
        {"polygon of one point repeated", [&] { canvas_polygon(same, 3, OPAQUE); }},
        {"arc start", [&] { canvas_arc({0, 0}, 10, nan, 1, 2, OPAQUE); }},
        {"arc end", [&] { canvas_arc({0, 0}, 10, 0, inf, 2, OPAQUE); }},
        {"arc of no span", [&] { canvas_arc({0, 0}, 10, 1, 1, 2, OPAQUE); }},
        {"arc of no thickness", [&] { canvas_arc({0, 0}, 10, 0, 1, 0, OPAQUE); }},
        {"arc overflowing", [&] { canvas_arc({huge, 0}, huge, 0, 1, 2, OPAQUE); }},
        {"sector radius", [&] { canvas_sector({0, 0}, -1, 0, 1, OPAQUE); }},
        {"sector centre", [&] { canvas_sector({0, inf}, 5, 0, 1, OPAQUE); }},
        {"sector end", [&] { canvas_sector({0, 0}, 5, 0, -inf, OPAQUE); }},
        {"nine-slice borders", [&] { canvas_nine_slice(1, {0, 0, 1, 1}, {nan, 1, 1, 1}, {0, 0}, {9, 9}, OPAQUE); }},
        {"nine-slice region", [&] { canvas_nine_slice(1, {0, 0, inf, 1}, {1, 1, 1, 1}, {0, 0}, {9, 9}, OPAQUE); }},
        {"nine-slice tint", [&] { canvas_nine_slice(1, {0, 0, 1, 1}, {1, 1, 1, 1}, {0, 0}, {9, 9}, {nan, 1, 1, 1}); }},
    };
    for (const Case& c : cases) {
        c.draw();
        EXPECT_EQ(canvas_batch->vertex_count, 0u) << c.name;
    }
    canvas_rect_outline({0, 0}, {20, 20}, 2, OPAQUE);
    EXPECT_EQ(canvas_batch->vertex_count, 4u * 2u * 4u) << "four bars of two triangles";
}

// Simple polygons of either winding become n - 2 triangles covering their
// area once; repeated points and a closing repeat of the first are skipped.
TEST_F(Geometry, APolygonBecomesTrianglesCoveringItsAreaOnce)
{
    std::vector<vec2> comb = {{0, 100}, {0, 0}};
    for (int tooth = 0; tooth < 40; tooth++) {
        const float x = 10.0f * tooth;
        comb.insert(comb.end(), {{x + 5, 0}, {x + 5, 80}, {x + 10, 80}, {x + 10, 0}});
    }
    comb.insert(comb.end(), {{410, 0}, {410, 100}});
    std::vector<vec2> spiral;
    for (int i = 0; i < 300; i++) {
        const double a = 0.05 * i, r = 20 + 2.0 * i;
        spiral.push_back({static_cast<float>(r * std::cos(a)), static_cast<float>(r * std::sin(a))});
    }
    for (int i = 299; i >= 0; i--) {
        const double a = 0.05 * i, r = 10 + 2.0 * i;
        spiral.push_back({static_cast<float>(r * std::cos(a)), static_cast<float>(r * std::sin(a))});
    }
    const std::vector<std::pair<const char*, std::vector<vec2>>> shapes = {
        {"a square", {{0, 0}, {10, 0}, {10, 10}, {0, 10}}},
        {"an L", {{0, 0}, {20, 0}, {20, 50}, {60, 50}, {60, 70}, {0, 70}}},
        {"a comb of 40 teeth", comb},
        {"a spiral band of 600 points", spiral},
    };
    for (const auto& [name, shape] : shapes)
        for (bool reversed : {false, true}) {
            std::vector<vec2> p = shape;
            if (reversed) std::reverse(p.begin(), p.end());
            canvas_polygon(p.data(), static_cast<int>(p.size()), OPAQUE);
            EXPECT_EQ(canvas_batch->vertex_count, 4 * (p.size() - 2)) << name << (reversed ? ", reversed" : "");
            EXPECT_NEAR(pending_area(), polygon_area(p), 1e-3 * polygon_area(p)) << name << (reversed ? ", reversed" : "");
            flush();
        }
    const vec2 repeated[] = {{0, 0}, {0, 0}, {10, 0}, {10, 10}, {10, 10}, {0, 10}, {0, 0}};
    canvas_polygon(repeated, 7, OPAQUE);
    EXPECT_EQ(canvas_batch->vertex_count, 8u);
    EXPECT_NEAR(pending_area(), 100.0, 1e-3);
}

// Thousands of points wandering at random, their edges crossing everywhere:
// the polygon is cut into at most n - 2 triangles and the call returns.
TEST_F(Geometry, APolygonOfCrossingEdgesEnds)
{
    std::mt19937 random(3);
    std::uniform_real_distribution<float> coordinate(0, 800);
    std::vector<vec2> p;
    for (int i = 0; i < 3000; i++) p.push_back({coordinate(random), coordinate(random)});
    canvas_polygon(p.data(), static_cast<int>(p.size()), OPAQUE);
    flush();
    EXPECT_LE(canvas_batch->stats.total_verts, 4u * (3000 - 2));
    EXPECT_GT(canvas_batch->stats.total_verts, 0u);
}

// A path of more points than fit in the stack's scratch, closed: one
// segment a point, and its joints' triangles.
TEST_F(Geometry, ALongClosedPathHasASegmentForEveryPoint)
{
    std::vector<vec2> ring;
    for (int i = 0; i < 1000; i++) {
        const double a = 2 * std::acos(-1.0) * i / 1000;
        ring.push_back({static_cast<float>(300 * std::cos(a)), static_cast<float>(300 * std::sin(a))});
    }
    canvas_polyline(ring.data(), 1000, 10, OPAQUE, LINE_JOIN_BEVEL, true);
    flush();
    // Two triangles a segment, three a joint (two from the point to the
    // inner crossing, one bevel), four vertices a triangle.
    EXPECT_EQ(canvas_batch->stats.total_verts, 1000u * 4 * (2 + 3));
}

// Cells row by row from the top-left; cells that do not fit whole are not
// counted.
TEST_F(Geometry, TextureCellGivesTheRegionOfEachCell)
{
    std::vector<unsigned char> texels(100 * 40 * 4, 255);
    set_log_quiet(true);
    const Texture sheet = create_texture(100, 40, texels.data());
    set_log_quiet(false);
    struct Case {
        float w, h;
        int index;
        vec4 region;
    };
    const Case cases[] = {
        {25, 20, 0, {0, 0, 0.25f, 0.5f}},
        {25, 20, 3, {0.75f, 0, 1, 0.5f}},
        {25, 20, 4, {0, 0.5f, 0.25f, 1}},
        {25, 20, 7, {0.75f, 0.5f, 1, 1}},
        {30, 40, 2, {0.6f, 0, 0.9f, 1}},  // three whole cells across, 10 texels left over
        {100, 40, 0, {0, 0, 1, 1}},
    };
    for (const Case& c : cases) {
        const vec4 r = texture_cell(sheet, c.w, c.h, c.index);
        EXPECT_FLOAT_EQ(r.x, c.region.x) << c.w << " x " << c.h << ", cell " << c.index;
        EXPECT_FLOAT_EQ(r.y, c.region.y) << c.w << " x " << c.h << ", cell " << c.index;
        EXPECT_FLOAT_EQ(r.z, c.region.z) << c.w << " x " << c.h << ", cell " << c.index;
        EXPECT_FLOAT_EQ(r.w, c.region.w) << c.w << " x " << c.h << ", cell " << c.index;
    }
}

// Colours from bytes and from hex are the same; the named ones are what
// their names say.
TEST(Colors, BytesHexAndNamesAgree)
{
    static_assert(color_hex(0xff8000ff).x == 1.0f && color_hex(0xff8000ff).w == 1.0f);
    const vec4 a = color_bytes(255, 128, 0, 64), b = color_hex(0xff800040);
    EXPECT_EQ(a.x, b.x);
    EXPECT_EQ(a.y, b.y);
    EXPECT_EQ(a.z, b.z);
    EXPECT_EQ(a.w, b.w);
    EXPECT_FLOAT_EQ(a.y, 128.0f / 255.0f);
    EXPECT_FLOAT_EQ(a.w, 64.0f / 255.0f);
    EXPECT_EQ(color_bytes(1, 2, 3).w, 1.0f) << "opaque unless told";
    EXPECT_EQ(colors::white.x + colors::white.y + colors::white.z + colors::white.w, 4.0f);
    EXPECT_EQ(colors::transparent.w, 0.0f);
    EXPECT_EQ(colors::orange.y, color_bytes(255, 128, 0).y);
}

namespace {

struct GeometryMisuse {
    const char* name;
    void (*call)();
    const char* function;
    const char* message;
    const char* file = "src/geometry.cpp";
};

void PrintTo(const GeometryMisuse& c, std::ostream* out)
{
    *out << c.name;
}

const vec2 PATH[3] = {{0, 0}, {10, 0}, {10, 10}};
const CanvasVertex THREE[3] = {};
const uint32_t PAST_THE_END[3] = {0, 1, 3};

Texture quiet_sheet()
{
    static unsigned char texels[8 * 4 * 4] = {};
    setup_canvas();
    set_log_quiet(true);
    return create_texture(8, 4, texels);
}

const GeometryMisuse GEOMETRY_MISUSES[] = {
    {"TrianglesBeforeTheCanvas", [] { canvas_triangles(1, THREE, 3); }, "canvas_triangles",
     "canvas_triangles: canvas_batch is null, was setup_canvas() called?", "src/canvas.cpp"},
    {"WhiteBeforeTheCanvas", [] { canvas_white_texture(); }, "canvas_white_texture",
     "canvas_white_texture: canvas_batch is null, was setup_canvas() called?", "src/canvas.cpp"},
    {"TrianglesOfTwoVertices",
     [] {
         setup_canvas();
         canvas_triangles(1, THREE, 2);
     },
     "canvas_triangles", "canvas_triangles: count is not a multiple of 3", "src/canvas.cpp"},
    {"AMeshIndexPastTheVertices",
     [] {
         setup_canvas();
         canvas_mesh(1, THREE, 3, PAST_THE_END, 3);
     },
     "canvas_mesh", "canvas_mesh: an index is not below vertex_count", "src/canvas.cpp"},
    {"AMeshOfFourIndices",
     [] {
         setup_canvas();
         canvas_mesh(1, THREE, 3, PAST_THE_END, 4);
     },
     "canvas_mesh", "canvas_mesh: index_count is not a multiple of 3", "src/canvas.cpp"},
    {"PolygonBeforeTheCanvas", [] { canvas_polygon(PATH, 3, OPAQUE); }, "canvas_polygon",
     "canvas_polygon: canvas_batch is null, was setup_canvas() called?"},
    {"ArcBeforeTheCanvas", [] { canvas_arc({0, 0}, 1, 0, 1, 1, OPAQUE); }, "canvas_arc",
     "canvas_arc: canvas_batch is null, was setup_canvas() called?"},
    {"AnUnknownJoin",
     [] {
         setup_canvas();
         canvas_polyline(PATH, 3, 2, OPAQUE, 3, false);
     },
     "canvas_polyline", "canvas_polyline: join is not LINE_JOIN_MITER, LINE_JOIN_BEVEL or LINE_JOIN_ROUND"},
    {"ACellPastTheLast", [] { texture_cell(quiet_sheet(), 4, 4, 2); }, "texture_cell",
     "texture_cell: index is past the last cell"},
    {"ANegativeCell", [] { texture_cell(quiet_sheet(), 4, 4, -1); }, "texture_cell",
     "texture_cell: index is past the last cell"},
    {"ACellWiderThanTheSheet", [] { texture_cell(quiet_sheet(), 9, 4, 0); }, "texture_cell",
     "texture_cell: the cell size is not positive or larger than the texture"},
    {"ACellOfNoHeight", [] { texture_cell(quiet_sheet(), 4, 0, 0); }, "texture_cell",
     "texture_cell: the cell size is not positive or larger than the texture"},
};

class GeometryDeathTest : public testing::TestWithParam<GeometryMisuse> {
protected:
    // The child starts this program afresh instead of forking this process.
    void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};

}  // namespace

TEST_P(GeometryDeathTest, AbortsWithItsMessage)
{
    const GeometryMisuse& misuse = GetParam();
    auto run = [&] {
        recgl_load();
        misuse.call();
    };
    EXPECT_EXIT(run(), testing::KilledBySignal(SIGABRT),
                testing::AllOf(testing::HasSubstr(misuse.message), testing::HasSubstr(std::string(misuse.function) + "("),
                               testing::HasSubstr(misuse.file)));
}

INSTANTIATE_TEST_SUITE_P(Geometry, GeometryDeathTest, testing::ValuesIn(GEOMETRY_MISUSES),
                         [](const testing::TestParamInfo<GeometryMisuse>& info) { return std::string(info.param.name); });
