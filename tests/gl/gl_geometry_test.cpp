// Geometry on the canvas as llvmpipe draws it: the program's own vertices
// and meshes, and the shapes built on them.
#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <cstdint>
#include <numbers>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "canvas.hpp"
#include "geometry.hpp"
#include "xvfb_gl.hpp"

namespace {

using GlGeometry = GlCanvasTest;

// A grid of columns x rows vertices over [left, right) x [top, bottom), all
// of one colour, appended to vertices; its cells' triangles to indices.
void append_grid(std::vector<CanvasVertex>& vertices, std::vector<uint32_t>& indices, float left, float top,
                 float right, float bottom, int columns, int rows, vec4 color)
{
    const auto first = static_cast<uint32_t>(vertices.size());
    for (int r = 0; r < rows; r++)
        for (int c = 0; c < columns; c++) {
            const float x = left + (right - left) * static_cast<float>(c) / static_cast<float>(columns - 1);
            const float y = top + (bottom - top) * static_cast<float>(r) / static_cast<float>(rows - 1);
            vertices.push_back({{x, y}, color, {0.5f, 0.5f}});
        }
    for (int r = 0; r + 1 < rows; r++)
        for (int c = 0; c + 1 < columns; c++) {
            const uint32_t a = first + static_cast<uint32_t>(r * columns + c);
            const uint32_t b = a + 1, d = a + static_cast<uint32_t>(columns), e = d + 1;
            for (uint32_t i : {a, b, e, a, e, d}) indices.push_back(i);
        }
}

}  // namespace

// A mesh of 30,000 vertices whose triangles fill three draws: a red grid
// over the area, then a blue one over its left half, then a rectangle over
// the middle. Each lies over what was drawn before it.
TEST_F(GlGeometry, AMeshSplitAcrossDrawsStaysInCallOrder)
{
    std::vector<CanvasVertex> vertices;
    std::vector<uint32_t> indices;
    append_grid(vertices, indices, 100, 100, 700, 500, 100, 150, {1, 0, 0, 1});
    append_grid(vertices, indices, 100, 100, 400, 500, 100, 150, {0, 0, 1, 1});
    ASSERT_EQ(vertices.size(), 30000u);
    canvas_mesh(canvas_white_texture(), vertices.data(), static_cast<int>(vertices.size()), indices.data(),
                static_cast<int>(indices.size()));
    canvas_rect({400, 300}, {100, 100}, {0, 1, 0, 1});
    EXPECT_GE(canvas_batch->stats.draw_calls, 2u) << "draws made before the frame's end";
    Pixels pixels = end_frame();
    expect_area(pixels, 100, 100, 350, 500, BLUE, 0, "the second grid");
    expect_area(pixels, 450, 100, 700, 500, RED, 0, "the first grid");
    expect_area(pixels, 350, 250, 450, 350, GREEN, 0, "the rectangle over both");
    expect_area(pixels, 0, 0, 800, 100, BLACK, 0, "above the mesh");
}

namespace {

constexpr vec4 HALF_WHITE = {1, 1, 1, 0.5f};
constexpr Rgba HALF_GREY = {128, 128, 128, 255};  // HALF_WHITE over black; twice over it would be 191

using Inside = std::function<bool(vec2)>;

// Every pixel of [left, right) x [top, bottom) whose centre lies clearly
// inside (or clearly outside) a shape: the four points margin away along
// both diagonals agree with it. Inside, the pixel is expected; outside,
// background. A failure names what, the count and the first miss.
void expect_coverage(const Pixels& pixels, int left, int top, int right, int bottom, const Inside& inside,
                     Rgba expected, Rgba background, const std::string& what, float margin = 0.6f)
{
    int misses = 0, checked_inside = 0;
    std::string first;
    for (int y = top; y < bottom; y++)
        for (int x = left; x < right; x++) {
            const vec2 q = {static_cast<float>(x) + 0.5f, static_cast<float>(y) + 0.5f};
            const bool in = inside(q);
            bool clear = true;
            for (int k = 0; k < 4 && clear; k++) {
                const vec2 s = {q.x + (k & 1 ? margin : -margin), q.y + (k & 2 ? margin : -margin)};
                clear = inside(s) == in;
            }
            if (!clear) continue;
            checked_inside += in;
            const Rgba want = in ? expected : background;
            if (near_rgb(pixels.at(x, y), want, 1)) continue;
            if (misses++ == 0) {
                std::ostringstream out;
                out << "(" << x << ", " << y << ") is " << pixels.at(x, y) << ", not " << want;
                first = out.str();
            }
        }
    EXPECT_GT(checked_inside, 0) << what << ": no pixel inside";
    EXPECT_EQ(misses, 0) << what << ": " << misses << " pixels wrong; first " << first;
}

vec2 sub(vec2 a, vec2 b)
{
    return {a.x - b.x, a.y - b.y};
}

double cross2(vec2 a, vec2 b)
{
    return static_cast<double>(a.x) * b.y - static_cast<double>(a.y) * b.x;
}

double length(vec2 v)
{
    return std::hypot(v.x, v.y);
}

// Either winding, edges included.
bool in_triangle(vec2 q, vec2 a, vec2 b, vec2 c)
{
    const double d1 = cross2(sub(b, a), sub(q, a)), d2 = cross2(sub(c, b), sub(q, b)), d3 = cross2(sub(a, c), sub(q, c));
    return (d1 >= 0 && d2 >= 0 && d3 >= 0) || (d1 <= 0 && d2 <= 0 && d3 <= 0);
}

// Even-odd: inside a simple polygon of either winding.
bool in_polygon(vec2 q, const std::vector<vec2>& p)
{
    bool in = false;
    for (size_t i = 0, j = p.size() - 1; i < p.size(); j = i++)
        if ((p[i].y > q.y) != (p[j].y > q.y) &&
            q.x < (p[j].x - p[i].x) * (q.y - p[i].y) / (p[j].y - p[i].y) + p[i].x)
            in = !in;
    return in;
}

// A piece of a stroke: a segment's rectangle, from a along the unit d for
// length, half wide on either side.
struct Band {
    vec2 a, d;
    double length;
};

bool in_band(vec2 q, const Band& b, float half)
{
    const vec2 r = sub(q, b.a);
    const double along = r.x * b.d.x + r.y * b.d.y;
    return along >= 0 && along <= b.length && std::fabs(cross2(b.d, r)) <= half;
}

// The stroke of an open or closed path as the functions define it: the
// segments' rectangles, and at each joint the outer corners joined
// straight, extended to a miter within the limit of 4, or a disc.
Inside stroke(const std::vector<vec2>& path, float thickness, int join, bool closed)
{
    const size_t n = path.size();
    const float half = 0.5f * thickness;
    std::vector<Band> bands;
    for (size_t i = 0; i < (closed ? n : n - 1); i++) {
        const vec2 d = sub(path[(i + 1) % n], path[i]);
        const double len = length(d);
        bands.push_back({path[i], {static_cast<float>(d.x / len), static_cast<float>(d.y / len)}, len});
    }
    std::vector<std::array<vec2, 3>> triangles;
    std::vector<vec2> discs;
    for (size_t i = closed ? 0 : 1; i < (closed ? n : n - 1); i++) {
        const vec2 p = path[i];
        if (join == LINE_JOIN_ROUND) {
            discs.push_back(p);
            continue;
        }
        const vec2 d0 = bands[(i + bands.size() - 1) % bands.size()].d, d1 = bands[i % bands.size()].d;
        const vec2 n0 = {-d0.y, d0.x}, n1 = {-d1.y, d1.x};
        const float side = cross2(d0, d1) > 0 ? -half : half;
        const vec2 o0 = {p.x + side * n0.x, p.y + side * n0.y}, o1 = {p.x + side * n1.x, p.y + side * n1.y};
        const double c = n0.x * n1.x + n0.y * n1.y;
        if (join == LINE_JOIN_MITER && (1.0 + c) * 8.0 >= 1.0) {
            const vec2 tip = {static_cast<float>(p.x + side * (n0.x + n1.x) / (1 + c)),
                              static_cast<float>(p.y + side * (n0.y + n1.y) / (1 + c))};
            triangles.push_back({p, o0, tip});
            triangles.push_back({p, tip, o1});
        } else {
            triangles.push_back({p, o0, o1});
        }
    }
    return [=](vec2 q) {
        for (const Band& b : bands)
            if (in_band(q, b, half)) return true;
        for (const auto& t : triangles)
            if (in_triangle(q, t[0], t[1], t[2])) return true;
        for (const vec2& p : discs)
            if (length(sub(q, p)) <= half) return true;
        return false;
    };
}

const char* join_name(int join)
{
    return join == LINE_JOIN_MITER ? "miter" : join == LINE_JOIN_BEVEL ? "bevel" : "round";
}

}  // namespace

// Each corner shows its own colour, each edge's middle the mean of its two
// corners, the centre the mean of all four; a gradient from left to right
// rises evenly across.
TEST_F(GlGeometry, GradientsRunFromCornerToCorner)
{
    canvas_rect_gradient({200, 150}, {200, 100}, {1, 0, 0, 1}, {0, 1, 0, 1}, {0, 0, 1, 1}, {1, 1, 1, 1});
    canvas_rect_gradient({500, 400}, {256, 50}, {0, 0, 0, 1}, {1, 1, 1, 1}, {1, 1, 1, 1}, {0, 0, 0, 1});
    Pixels pixels = end_frame();
    struct Probe {
        int x, y;
        Rgba colour;
    };
    const Probe probes[] = {
        {100, 100, RED},   {299, 100, GREEN}, {299, 199, BLUE},  {100, 199, WHITE}, {200, 100, {128, 128, 0, 255}},
        {299, 150, {0, 128, 128, 255}}, {200, 199, {128, 128, 255, 255}}, {100, 150, {255, 128, 128, 255}},
        {200, 150, {128, 128, 128, 255}},
    };
    for (const Probe& p : probes) EXPECT_TRUE(near_rgb(pixels.at(p.x, p.y), p.colour, 4)) << p.x << ", " << p.y << ": " << pixels.at(p.x, p.y);
    for (int x = 372; x < 628; x++) {
        const auto level = static_cast<uint8_t>(std::lround((x - 372 + 0.5) * 255.0 / 256.0));
        expect_area(pixels, x, 380, x + 1, 420, {level, level, level, 255}, 1, "the column at x " + std::to_string(x));
    }
}

// A translucent outline is one colour everywhere on its border, its
// corners filled; inside and outside are untouched. Thick enough, it is
// the filled rectangle.
TEST_F(GlGeometry, AnOutlineHasFilledCornersAndOneColour)
{
    canvas_rect_outline({200, 150}, {200, 100}, 6, HALF_WHITE);
    canvas_rect_outline({500, 400}, {40, 30}, 15, HALF_WHITE);
    Pixels pixels = end_frame();
    auto border = [](vec2 q) {
        const bool outer = q.x > 100 && q.x < 300 && q.y > 100 && q.y < 200;
        const bool inner = q.x > 106 && q.x < 294 && q.y > 106 && q.y < 194;
        return outer && !inner;
    };
    expect_coverage(pixels, 80, 80, 320, 220, border, HALF_GREY, BLACK, "the outline");
    expect_area(pixels, 100, 100, 106, 106, HALF_GREY, 1, "its top-left corner");
    expect_area(pixels, 294, 194, 300, 200, HALF_GREY, 1, "its bottom-right corner");
    expect_area(pixels, 480, 385, 520, 415, HALF_GREY, 1, "the outline thick enough to fill");
}

// From radius 1 to 500, every pixel more than half a pixel inside a corner's
// arc is covered and none outside it; the rest of the rectangle is filled.
TEST_F(GlGeometry, RoundedCornersFollowTheirArcsWithinHalfAPixel)
{
    for (float r : {1.0f, 2.5f, 6.0f, 17.0f, 60.0f, 180.0f, 500.0f}) {
        glClear(GL_COLOR_BUFFER_BIT);
        // The top-left quarter on screen: left and top edges at 10.
        const float side = std::max(4.0f * r, 40.0f);
        canvas_rounded_rect({10 + side / 2, 10 + side / 2}, {side, side}, r, {1, 1, 1, 1});
        Pixels pixels = end_frame();
        const vec2 centre = {10 + r, 10 + r};
        auto inside = [&](vec2 q) {
            if (q.x < 10 || q.y < 10 || q.x > 10 + side || q.y > 10 + side) return false;
            if (q.x >= centre.x || q.y >= centre.y) return true;
            return length(sub(q, centre)) <= r;
        };
        const int right = std::min(800, static_cast<int>(10 + side / 2)), bottom = std::min(600, static_cast<int>(10 + side / 2));
        // Half a pixel inside the arc may go either way, and the margin's
        // own points must agree: 0.55 around a pixel's centre.
        auto clearly = [&](vec2 q) {
            if (q.x < centre.x && q.y < centre.y) {
                const double d = length(sub(q, centre));
                if (d > r - 0.55 && d < r + 0.05) return -1;
            }
            return inside(q) ? 1 : 0;
        };
        int misses = 0;
        std::string first;
        for (int y = 0; y < bottom; y++)
            for (int x = 0; x < right; x++) {
                const int want = clearly({x + 0.5f, y + 0.5f});
                if (want < 0 || (x + 0.5f - 10) * (x + 0.5f - 10 - side) == 0) continue;
                if (near_rgb(pixels.at(x, y), want ? WHITE : BLACK, 0)) continue;
                if (misses++ == 0) first = std::to_string(x) + ", " + std::to_string(y);
            }
        EXPECT_EQ(misses, 0) << "radius " << r << ": " << misses << " pixels wrong, first at " << first;
    }
}

// A translucent rounded border is one colour between its outer corners and
// its inner ones, whose radius is smaller by the thickness, down to square.
TEST_F(GlGeometry, ARoundedOutlineIsOneColourBetweenItsArcs)
{
    struct Case {
        float radius, thickness;
    };
    for (const Case c : {Case{30, 8}, Case{5, 12}, Case{200, 20}}) {
        glClear(GL_COLOR_BUFFER_BIT);
        const vec2 pos = {400, 300}, size = {300, 200};
        canvas_rounded_rect_outline(pos, size, c.radius, c.thickness, HALF_WHITE);
        Pixels pixels = end_frame();
        auto rounded = [](vec2 q, float left, float top, float right, float bottom, float r) {
            if (q.x < left || q.x > right || q.y < top || q.y > bottom) return false;
            const float cx = std::clamp(q.x, left + r, right - r), cy = std::clamp(q.y, top + r, bottom - r);
            return length(sub(q, {cx, cy})) <= r;
        };
        const float r = std::min(c.radius, 100.0f), t = c.thickness;
        auto ring = [&](vec2 q) {
            return rounded(q, 250, 200, 550, 400, r) && !rounded(q, 250 + t, 200 + t, 550 - t, 400 - t, std::max(r - t, 0.0f));
        };
        expect_coverage(pixels, 230, 180, 570, 420, ring, HALF_GREY, BLACK,
                        "radius " + std::to_string(c.radius) + ", thickness " + std::to_string(c.thickness));
    }
}

// Each join at a sharp, a very sharp and a shallow turn, open and closed,
// translucent: the stroke covers the two segments' rectangles and the
// join's own shape, in one colour (no pixel drawn twice), and nothing else.
class GlPolylineJoin : public GlGeometry, public testing::WithParamInterface<int> {};

TEST_P(GlPolylineJoin, NeitherNotchesNorOverlaps)
{
    const int join = GetParam();
    struct Path {
        const char* name;
        std::vector<vec2> points;
        bool closed;
    };
    const Path paths[] = {
        {"a sharp turn, 30 degrees inside", {{210, 25}, {600, 250}, {100, 250}}, false},
        {"a very sharp turn, past the miter limit", {{177, 96}, {600, 250}, {100, 250}}, false},
        {"shallow turns", {{80, 400}, {300, 330}, {520, 330}, {720, 420}}, false},
        {"a closed triangle", {{150, 120}, {650, 180}, {300, 500}}, true},
    };
    for (const Path& path : paths) {
        glClear(GL_COLOR_BUFFER_BIT);
        canvas_polyline(path.points.data(), static_cast<int>(path.points.size()), 24, HALF_WHITE, join, path.closed);
        Pixels pixels = end_frame();
        // Around the points by more than a miter reaches: outside it, black.
        int left = 800, top = 600, right = 0, bottom = 0;
        for (vec2 p : path.points) {
            left = std::min(left, static_cast<int>(p.x) - 60), right = std::max(right, static_cast<int>(p.x) + 60);
            top = std::min(top, static_cast<int>(p.y) - 60), bottom = std::max(bottom, static_cast<int>(p.y) + 60);
        }
        left = std::max(left, 0), top = std::max(top, 0), right = std::min(right, 800), bottom = std::min(bottom, 600);
        const std::string what = std::string(join_name(join)) + ", " + path.name;
        expect_coverage(pixels, left, top, right, bottom, stroke(path.points, 24, join, path.closed), HALF_GREY, BLACK,
                        what);
        expect_area(pixels, 0, 0, 800, top, BLACK, 0, what + ": above");
        expect_area(pixels, 0, bottom, 800, 600, BLACK, 0, what + ": below");
    }
}

INSTANTIATE_TEST_SUITE_P(Joins, GlPolylineJoin, testing::Values(LINE_JOIN_MITER, LINE_JOIN_BEVEL, LINE_JOIN_ROUND),
                         [](const testing::TestParamInfo<int>& info) { return std::string(join_name(info.param)); });

// Repeated points are skipped, the closing one too: the same pixels as the
// path without them.
TEST_F(GlGeometry, APolylineSkipsRepeatedPoints)
{
    const vec2 repeated[] = {{100, 100}, {100, 100}, {400, 150}, {400, 150}, {400, 150}, {200, 400}, {100, 100}};
    canvas_polyline(repeated, 7, 16, HALF_WHITE, LINE_JOIN_ROUND, true);
    Pixels pixels = end_frame();
    expect_coverage(pixels, 0, 0, 800, 600, stroke({{100, 100}, {400, 150}, {200, 400}}, 16, LINE_JOIN_ROUND, true),
                    HALF_GREY, BLACK, "the path of three points");
}

// An L, a star and a comb, each either way round, translucent: exactly
// their inside is covered, once.
TEST_F(GlGeometry, ConcavePolygonsCoverExactlyTheirInside)
{
    std::vector<vec2> star;
    for (int i = 0; i < 10; i++) {
        const double a = i * std::numbers::pi / 5.0 - std::numbers::pi / 2.0, r = i % 2 ? 90.0 : 250.0;
        star.push_back({static_cast<float>(400 + r * std::cos(a)), static_cast<float>(300 + r * std::sin(a))});
    }
    std::vector<vec2> comb = {{100, 500}, {100, 100}};
    for (int tooth = 0; tooth < 6; tooth++) {
        const float x = 100 + 100.0f * tooth;
        comb.insert(comb.end(), {{x + 50, 100}, {x + 50, 420}, {x + 100, 420}, {x + 100, 100}});
    }
    comb.insert(comb.end(), {{700, 100}, {700, 500}});
    const std::vector<std::pair<const char*, std::vector<vec2>>> shapes = {
        {"an L", {{100, 100}, {300, 100}, {300, 400}, {600, 400}, {600, 550}, {100, 550}}},
        {"a star", star},
        {"a comb", comb},
    };
    for (const auto& [name, shape] : shapes)
        for (bool reversed : {false, true}) {
            glClear(GL_COLOR_BUFFER_BIT);
            std::vector<vec2> points = shape;
            if (reversed) std::reverse(points.begin(), points.end());
            canvas_polygon(points.data(), static_cast<int>(points.size()), HALF_WHITE);
            Pixels pixels = end_frame();
            expect_coverage(pixels, 0, 0, 800, 600, [&](vec2 q) { return in_polygon(q, points); }, HALF_GREY, BLACK,
                            std::string(name) + (reversed ? ", the other way round" : ""));
        }
}

// A polygon whose edges cross, or whose points all lie on a line, draws
// at most its own bounds and returns.
TEST_F(GlGeometry, SelfIntersectingPolygonsDrawWithinTheirBounds)
{
    const std::vector<std::vector<vec2>> shapes = {
        {{100, 100}, {500, 400}, {500, 100}, {100, 400}},  // a bow tie
        {{300, 100}, {420, 450}, {120, 230}, {480, 230}, {180, 450}},  // a pentagram
        {{100, 100}, {200, 200}, {300, 300}, {150, 150}},  // on one line
    };
    for (const std::vector<vec2>& shape : shapes) {
        glClear(GL_COLOR_BUFFER_BIT);
        canvas_polygon(shape.data(), static_cast<int>(shape.size()), {1, 1, 1, 1});
        Pixels pixels = end_frame();
        expect_area(pixels, 0, 0, 800, 99, BLACK, 0, "above the bounds");
        expect_area(pixels, 0, 451, 800, 600, BLACK, 0, "below the bounds");
        expect_area(pixels, 0, 0, 99, 600, BLACK, 0, "left of the bounds");
        expect_area(pixels, 501, 0, 800, 600, BLACK, 0, "right of the bounds");
    }
}

// Sectors and arcs across +x, given as -0.5 to 0.5, as 6 to 7 and as 0.5
// down to -0.5, and a whole turn: exactly the angles between their ends,
// translucent in one colour.
TEST_F(GlGeometry, ArcsAndSectorsCrossTheSeamAtPlusX)
{
    struct Span {
        float start, end;
    };
    for (const Span s : {Span{-0.5f, 0.5f}, Span{6.0f, 7.0f}, Span{0.5f, -0.5f}, Span{1.0f, 1.0f + 7.0f}}) {
        glClear(GL_COLOR_BUFFER_BIT);
        canvas_sector({200, 300}, 150, s.start, s.end, HALF_WHITE);
        canvas_arc({580, 300}, 120, s.start, s.end, 40, HALF_WHITE);
        Pixels pixels = end_frame();
        auto within = [s](vec2 d) {
            const double lo = std::min(s.start, s.end), span = std::fabs(s.end - s.start);
            double a = std::atan2(d.y, d.x) - lo;
            a -= 2 * std::numbers::pi * std::floor(a / (2 * std::numbers::pi));
            return a <= span;
        };
        // The chords lie within half a pixel inside the circle.
        auto sector = [&](vec2 q) { return length(sub(q, {200, 300})) <= 150 && within(sub(q, {200, 300})); };
        auto arc = [&](vec2 q) {
            const double d = length(sub(q, {580, 300}));
            return d >= 100 && d <= 140 && within(sub(q, {580, 300}));
        };
        const std::string span = std::to_string(s.start) + " to " + std::to_string(s.end);
        expect_coverage(pixels, 40, 140, 360, 460, sector, HALF_GREY, BLACK, "the sector " + span, 1.1f);
        expect_coverage(pixels, 440, 160, 730, 440, arc, HALF_GREY, BLACK, "the arc " + span, 1.1f);
    }
}

// A sheet of 12 x 12 texels, every texel of its 4-texel borders a colour of
// its own, the centre one colour: at three sizes the corners show each
// texel on one pixel, the edges and the centre stretched.
TEST_F(GlGeometry, NineSliceCornersArePixelExactAtThreeSizes)
{
    std::vector<Rgba> texels;
    for (int y = 0; y < 12; y++)
        for (int x = 0; x < 12; x++) {
            const bool border = x < 4 || x >= 8 || y < 4 || y >= 8;
            texels.push_back(border ? Rgba{static_cast<uint8_t>(20 * x + 10), static_cast<uint8_t>(20 * y + 10), 90, 255}
                                    : Rgba{0, 0, 250, 255});
        }
    const Texture sheet = nearest_texels(12, 12, texels);
    struct Size {
        int left, top, width, height;
    };
    const Size sizes[] = {{40, 40, 12, 12}, {100, 60, 64, 40}, {300, 100, 400, 300}};
    for (const Size& s : sizes)
        canvas_nine_slice(sheet, {0, 0, 1, 1}, {4, 4, 4, 4}, {s.left + s.width / 2.0f, s.top + s.height / 2.0f},
                          {static_cast<float>(s.width), static_cast<float>(s.height)}, {1, 1, 1, 1});
    Pixels pixels = end_frame();
    for (const Size& s : sizes) {
        const std::string what = std::to_string(s.width) + " x " + std::to_string(s.height);
        for (int y = 0; y < s.height; y++)
            for (int x = 0; x < s.width; x++) {
                // The texel each pixel should show.
                const int tx = x < 4 ? x : x >= s.width - 4 ? 12 - (s.width - x) : 4 + std::min(3, (x - 4) * 4 / (s.width - 8));
                const int ty = y < 4 ? y : y >= s.height - 4 ? 12 - (s.height - y) : 4 + std::min(3, (y - 4) * 4 / (s.height - 8));
                const bool corner = (x < 4 || x >= s.width - 4) && (y < 4 || y >= s.height - 4);
                const bool centre = x >= 4 && x < s.width - 4 && y >= 4 && y < s.height - 4;
                if (!corner && !centre) {
                    // An edge: its texel across it is exact, along it any of the four.
                    const Rgba got = pixels.at(s.left + x, s.top + y);
                    const bool across_x = x < 4 || x >= s.width - 4;
                    const int fixed = across_x ? tx : ty;
                    EXPECT_EQ(across_x ? got.r : got.g, static_cast<uint8_t>(20 * fixed + 10)) << what << " edge at " << x << ", " << y;
                    continue;
                }
                const Rgba want = texels[ty * 12 + tx];
                ASSERT_TRUE(near_rgb(pixels.at(s.left + x, s.top + y), want, 0))
                    << what << " at " << x << ", " << y << ": " << pixels.at(s.left + x, s.top + y) << ", not " << want;
            }
        expect_area(pixels, s.left - 3, s.top - 3, s.left + s.width + 3, s.top, BLACK, 0, what + ": above");
    }
}

// Panels smaller than their borders shrink the borders in proportion: a
// 16 x 16 sheet of four quarters with borders of 8 drawn 8 x 6 shows each
// quarter whole on its 4 x 3 corner.
TEST_F(GlGeometry, ANineSliceSmallerThanItsBordersShrinksThem)
{
    std::vector<Rgba> texels;
    for (int y = 0; y < 16; y++)
        for (int x = 0; x < 16; x++) texels.push_back(y < 8 ? (x < 8 ? RED : GREEN) : (x < 8 ? BLUE : WHITE));
    const Texture sheet = nearest_texels(16, 16, texels);
    canvas_nine_slice(sheet, {0, 0, 1, 1}, {8, 8, 8, 8}, {104, 103}, {8, 6}, {1, 1, 1, 1});
    Pixels pixels = end_frame();
    expect_area(pixels, 100, 100, 104, 103, RED, 0, "the top-left corner, 4 x 3");
    expect_area(pixels, 104, 100, 108, 103, GREEN, 0, "the top-right corner");
    expect_area(pixels, 100, 103, 104, 106, BLUE, 0, "the bottom-left corner");
    expect_area(pixels, 104, 103, 108, 106, WHITE, 0, "the bottom-right corner");
    expect_area(pixels, 96, 96, 112, 100, BLACK, 0, "above");
    expect_area(pixels, 96, 106, 112, 110, BLACK, 0, "below");
}

// The cells of a 3 x 2 sheet of 2 x 2 texels, each a colour of its own,
// counted row by row from the top-left.
TEST_F(GlGeometry, TextureCellPicksCellsRowByRow)
{
    const Rgba colours[6] = {RED, GREEN, BLUE, WHITE, {255, 255, 0, 255}, {0, 255, 255, 255}};
    std::vector<Rgba> texels(6 * 4);
    for (int y = 0; y < 4; y++)
        for (int x = 0; x < 6; x++) texels[y * 6 + x] = colours[(y / 2) * 3 + x / 2];
    const Texture sheet = nearest_texels(6, 4, texels);
    for (int i = 0; i < 6; i++) canvas_sprite(sheet, texture_cell(sheet, 2, 2, i), {50.0f + 100 * i, 100}, {80, 80}, OPAQUE);
    Pixels pixels = end_frame();
    for (int i = 0; i < 6; i++) expect_area(pixels, 10 + 100 * i, 60, 90 + 100 * i, 140, colours[i], 0, "cell " + std::to_string(i));
}
