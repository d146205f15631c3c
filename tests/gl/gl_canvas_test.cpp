// The canvas as llvmpipe draws it, through the orthographic camera as the
// demo wires it: call order across textures and shapes, the units it shares
// out within a draw, turned and mirrored sprites, and the shapes' edges.
#include <algorithm>
#include <cmath>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <glad/gl.h>

#include "batch.hpp"
#include "canvas.hpp"
#include "canvas_shaders.hpp"
#include "quad.hpp"
#include "shaders.hpp"
#include "textures.hpp"
#include "xvfb_gl.hpp"

namespace {

constexpr vec4 WHOLE = {0, 0, 1, 1};

using GlCanvas = GlCanvasTest;

}  // namespace

// A rectangle covers exactly the pixels whose centres lie inside it.
TEST_F(GlCanvas, ARectCoversItsPixelsInItsColour)
{
    canvas_rect({100, 50}, {20, 10}, {0, 0, 1, 1});
    Pixels pixels = end_frame();
    expect_area(pixels, 90, 45, 110, 55, BLUE, 0, "the rectangle");
    expect_area(pixels, 80, 35, 120, 45, BLACK, 0, "above it");
    expect_area(pixels, 80, 55, 120, 65, BLACK, 0, "below it");
    expect_area(pixels, 85, 45, 90, 55, BLACK, 0, "left of it");
    expect_area(pixels, 110, 45, 115, 55, BLACK, 0, "right of it");
}

// A panel drawn between two sprites lies over the first and under the
// second: one batch, in call order, with no flush between.
TEST_F(GlCanvas, APanelBetweenTwoSpritesLiesOverTheFirstAndUnderTheSecond)
{
    Texture red = nearest_texels(1, 1, {RED});
    Texture green = nearest_texels(1, 1, {GREEN});
    canvas_sprite(red, WHOLE, {100, 100}, {100, 100}, OPAQUE);
    canvas_rect({150, 100}, {100, 60}, {0, 0, 1, 1});
    canvas_sprite(green, WHOLE, {200, 100}, {100, 100}, OPAQUE);
    Pixels pixels = end_frame();
    expect_area(pixels, 50, 50, 100, 150, RED, 0, "the first sprite where the panel is not");
    expect_area(pixels, 100, 70, 150, 130, BLUE, 0, "the panel over the first sprite");
    expect_area(pixels, 150, 50, 250, 150, GREEN, 0, "the second sprite over the panel");
    EXPECT_EQ(canvas_batch->stats.draw_calls, 1u);
}

// Texel (0, 0) red, (1, 0) green, (0, 1) blue, (1, 1) white: each frame of
// the sheet given in texels shows its own colour.
TEST_F(GlCanvas, TextureRegionPicksASheetFrameByItsTexels)
{
    Texture sheet = nearest_texels(2, 2, {RED, GREEN, BLUE, WHITE});
    struct Frame {
        float x, y;
        vec2 centre;
        Rgba colour;
    };
    const Frame frames[] = {{0, 0, {100, 100}, RED}, {1, 0, {300, 100}, GREEN}, {0, 1, {100, 300}, BLUE},
                            {1, 1, {300, 300}, WHITE}};
    for (const Frame& f : frames) canvas_sprite(sheet, texture_region(sheet, f.x, f.y, 1, 1), f.centre, {100, 100}, OPAQUE);
    Pixels pixels = end_frame();
    for (const Frame& f : frames) {
        int left = static_cast<int>(f.centre.x) - 50, top = static_cast<int>(f.centre.y) - 50;
        std::ostringstream what;
        what << "frame (" << f.x << ", " << f.y << ")";
        expect_area(pixels, left, top, left + 100, top + 100, f.colour, 0, what.str());
    }
}

namespace {

// A texture of one texel of colour c.
Texture solid(Rgba c)
{
    return quiet_texture(1, 1, {c});
}

// Colours that tell 35 textures apart at tolerance 0.
Rgba first_layer(int i)
{
    return {200, static_cast<uint8_t>(5 + 7 * i), 0, 255};
}

Rgba second_layer(int i)
{
    return {0, static_cast<uint8_t>(5 + 7 * i), 200, 255};
}

}  // namespace

// 35 cells in a row, each a sprite of its own texture; a panel over the top
// half of the row; then over each cell's left half a sprite of a second
// texture of its own: 71 textures, so three draws or more. Each layer lies
// where the calls put it, each texture on its own cell.
TEST_F(GlCanvas, CallOrderHoldsAcrossMoreThan32TexturesAndSeveralDraws)
{
    constexpr int CELLS = 35;
    std::vector<Texture> first, second;
    for (int i = 0; i < CELLS; i++) first.push_back(solid(first_layer(i)));
    for (int i = 0; i < CELLS; i++) second.push_back(solid(second_layer(i)));
    for (int i = 0; i < CELLS; i++) canvas_sprite(first[i], WHOLE, {60.0f + 20.0f * i, 150}, {20, 100}, OPAQUE);
    canvas_rect({400, 125}, {700, 50}, {0, 0, 1, 1});
    for (int i = 0; i < CELLS; i++) canvas_sprite(second[i], WHOLE, {55.0f + 20.0f * i, 150}, {10, 100}, OPAQUE);
    EXPECT_GE(canvas_batch->stats.draw_calls, 2u) << "draws before the frame's flush";
    Pixels pixels = end_frame();
    for (int i = 0; i < CELLS; i++) {
        const int left = 50 + 20 * i;
        const std::string cell = "cell " + std::to_string(i);
        expect_area(pixels, left, 100, left + 10, 200, second_layer(i), 0, cell + ", the second layer");
        expect_area(pixels, left + 10, 100, left + 20, 150, BLUE, 0, cell + ", the panel");
        expect_area(pixels, left + 10, 150, left + 20, 200, first_layer(i), 0, cell + ", the first layer");
    }
}

// 10,000 sprites of a 2 x 2 sheet, 6 x 6 pixels each on a 100 x 100 grid:
// one draw, and every pixel the colour of its cell's frame.
TEST_F(GlCanvas, TenThousandSpritesOfOneAtlasAreOneDrawAndAllOnScreen)
{
    const Rgba colours[4] = {RED, GREEN, BLUE, WHITE};
    Texture sheet = nearest_texels(2, 2, {RED, GREEN, BLUE, WHITE});
    for (int row = 0; row < 100; row++)
        for (int column = 0; column < 100; column++) {
            const int frame = (row + column) % 4;
            canvas_sprite(sheet, texture_region(sheet, static_cast<float>(frame % 2), static_cast<float>(frame / 2), 1, 1),
                          {3.0f + 6.0f * column, 3.0f + 6.0f * row}, {6, 6}, OPAQUE);
        }
    EXPECT_EQ(canvas_batch->stats.draw_calls, 0u) << "draws before the frame's flush";
    Pixels pixels = end_frame();
    int misses = 0;
    for (int y = 0; y < 600; y++)
        for (int x = 0; x < 600; x++) {
            Rgba expected = colours[(y / 6 + x / 6) % 4];
            if (!near_rgb(pixels.at(x, y), expected, 0) && misses++ < 3)
                ADD_FAILURE() << "(" << x << ", " << y << ") is " << pixels.at(x, y) << ", not " << expected;
        }
    EXPECT_EQ(misses, 0);
    EXPECT_EQ(canvas_batch->stats.draw_calls, 1u);
}

// A quarter turn swaps width and height; positive angles turn clockwise on
// screen, for rectangles and sprites alike.
TEST_F(GlCanvas, TurnedQuadsTurnClockwiseAboutTheirCentres)
{
    const float quarter = static_cast<float>(M_PI / 2);
    canvas_rect_rotated({150, 300}, {200, 20}, quarter, {1, 1, 1, 1});
    // A long thin bar turned a little: its right end goes down the screen.
    canvas_rect_rotated({450, 150}, {300, 6}, 0.3f, {0, 1, 0, 1});
    // Red on the left of the image, green on the right: turned clockwise a
    // quarter, red is on top.
    Texture across = nearest_texels(2, 1, {RED, GREEN});
    canvas_sprite_rotated(across, WHOLE, {450, 400}, {100, 100}, quarter, OPAQUE);
    canvas_sprite_rotated(across, WHOLE, {650, 400}, {100, 100}, -quarter, OPAQUE);
    Pixels pixels = end_frame();

    expect_area(pixels, 141, 201, 159, 399, WHITE, 0, "the rectangle turned a quarter");
    expect_area(pixels, 100, 280, 138, 320, BLACK, 0, "where it lay before the turn, left");
    expect_area(pixels, 162, 280, 200, 320, BLACK, 0, "where it lay before the turn, right");
    const int dx = static_cast<int>(120 * std::cos(0.3)), dy = static_cast<int>(120 * std::sin(0.3));
    EXPECT_TRUE(near_rgb(pixels.at(450 + dx, 150 + dy), GREEN, 0)) << "right end below the centre";
    EXPECT_TRUE(near_rgb(pixels.at(450 - dx, 150 - dy), GREEN, 0)) << "left end above the centre";
    EXPECT_TRUE(near_rgb(pixels.at(450 + dx, 150 - dy), BLACK, 0)) << "not turned the other way";
    expect_area(pixels, 402, 352, 498, 398, RED, 0, "clockwise: the image's left on top");
    expect_area(pixels, 402, 402, 498, 448, GREEN, 0, "clockwise: the image's right below");
    expect_area(pixels, 602, 352, 698, 398, GREEN, 0, "anticlockwise: the image's right on top");
    expect_area(pixels, 602, 402, 698, 448, RED, 0, "anticlockwise: the image's left below");
}

// Reversed bounds of a region mirror the sprite, turned or not.
TEST_F(GlCanvas, ReversedRegionsMirrorSprites)
{
    Texture across = nearest_texels(2, 1, {RED, GREEN});
    Texture down = nearest_texels(1, 2, {BLUE, WHITE});
    canvas_sprite(across, {1, 0, 0, 1}, {100, 100}, {100, 100}, OPAQUE);
    canvas_sprite(down, {0, 1, 1, 0}, {300, 100}, {100, 100}, OPAQUE);
    canvas_sprite_rotated(across, {1, 0, 0, 1}, {500, 100}, {100, 100}, static_cast<float>(M_PI), OPAQUE);
    Pixels pixels = end_frame();
    expect_area(pixels, 50, 50, 100, 150, GREEN, 0, "mirrored, left half");
    expect_area(pixels, 100, 50, 150, 150, RED, 0, "mirrored, right half");
    expect_area(pixels, 250, 50, 350, 100, WHITE, 0, "flipped, top half");
    expect_area(pixels, 250, 100, 350, 150, BLUE, 0, "flipped, bottom half");
    expect_area(pixels, 452, 52, 498, 148, RED, 0, "mirrored and half turned, left half");
    expect_area(pixels, 502, 52, 548, 148, GREEN, 0, "mirrored and half turned, right half");
}

namespace {

// A pixel's centre in window units.
struct Point {
    double x, y;
};

Point centre_of(int x, int y)
{
    return {x + 0.5, y + 0.5};
}

// Pixels of [left, right) x [top, bottom) whose centres are inside by more
// than margin (inside() > margin) must be lit, those outside by more than
// margin (inside() < -margin) dark; the band between is free. inside()
// is a signed distance, positive inside.
template <typename Inside>
void expect_shape(const Pixels& pixels, int left, int top, int right, int bottom, Inside inside, double margin,
                  const std::string& what)
{
    int lit_missing = 0, dark_missing = 0;
    std::string first;
    for (int y = std::max(top, 0); y < std::min(bottom, pixels.height); y++)
        for (int x = std::max(left, 0); x < std::min(right, pixels.width); x++) {
            const double d = inside(centre_of(x, y));
            const bool lit = pixels.at(x, y).g > 128;
            if (d > margin && !lit) {
                if (lit_missing++ == 0) first = "(" + std::to_string(x) + ", " + std::to_string(y) + ") dark inside";
            } else if (d < -margin && lit) {
                if (dark_missing++ == 0) first = "(" + std::to_string(x) + ", " + std::to_string(y) + ") lit outside";
            }
        }
    EXPECT_EQ(lit_missing + dark_missing, 0) << what << ": " << lit_missing << " dark inside, " << dark_missing
                                             << " lit outside; first " << first;
}

constexpr vec4 LIT = {0, 1, 0, 1};

}  // namespace

// Lines of several angles and thicknesses cover the pixels whose centres lie
// within half their thickness of the segment, between its ends, and no
// others.
TEST_F(GlCanvas, LinesCoverThePixelsTheyShould)
{
    const double angles[] = {0, 17, 45, 90, 120, 200, 300};
    const double thicknesses[] = {1, 2.5, 7, 20};
    struct Line {
        Point a, b;
        double thickness;
        int left, top;
    };
    std::vector<Line> lines;
    for (size_t row = 0; row < 4; row++)
        for (size_t column = 0; column < 7; column++) {
            const int left = static_cast<int>(column) * 114, top = static_cast<int>(row) * 150;
            const double angle = angles[column] * M_PI / 180.0;
            const Point middle = {left + 57.3, top + 75.1};
            const Point a = {middle.x - 45 * std::cos(angle), middle.y - 45 * std::sin(angle)};
            const Point b = {middle.x + 45 * std::cos(angle), middle.y + 45 * std::sin(angle)};
            lines.push_back({a, b, thicknesses[row], left, top});
            canvas_line({static_cast<float>(a.x), static_cast<float>(a.y)}, {static_cast<float>(b.x), static_cast<float>(b.y)},
                        static_cast<float>(thicknesses[row]), LIT);
        }
    Pixels pixels = end_frame();
    for (const Line& line : lines) {
        const double length = std::hypot(line.b.x - line.a.x, line.b.y - line.a.y);
        const double ux = (line.b.x - line.a.x) / length, uy = (line.b.y - line.a.y) / length;
        auto inside = [&](Point p) {
            const double along = (p.x - line.a.x) * ux + (p.y - line.a.y) * uy;
            const double across = std::fabs(-(p.x - line.a.x) * uy + (p.y - line.a.y) * ux);
            return std::min({along, length - along, line.thickness / 2 - across});
        };
        std::ostringstream what;
        what << "line " << line.thickness << " wide from (" << line.a.x << ", " << line.a.y << ")";
        expect_shape(pixels, line.left, line.top, line.left + 114, line.top + 150, inside, 0.01, what.str());
    }
}

// Triangles of either winding cover the pixels inside them.
TEST_F(GlCanvas, TrianglesOfBothWindingsCoverTheirInsides)
{
    const Point corners[2][3] = {{{100.2, 80.7}, {300.9, 120.3}, {150.5, 260.1}}, {{500.2, 80.7}, {550.5, 260.1}, {700.9, 120.3}}};
    for (const auto& t : corners)
        canvas_triangle({static_cast<float>(t[0].x), static_cast<float>(t[0].y)}, {static_cast<float>(t[1].x), static_cast<float>(t[1].y)},
                        {static_cast<float>(t[2].x), static_cast<float>(t[2].y)}, LIT);
    Pixels pixels = end_frame();
    for (const auto& t : corners) {
        // The signed distance to each edge, turned positive inside whatever
        // the winding.
        const double area = (t[1].x - t[0].x) * (t[2].y - t[0].y) - (t[1].y - t[0].y) * (t[2].x - t[0].x);
        auto inside = [&](Point p) {
            double nearest = 1e9;
            for (int i = 0; i < 3; i++) {
                const Point& a = t[i];
                const Point& b = t[(i + 1) % 3];
                const double edge = ((b.x - a.x) * (p.y - a.y) - (b.y - a.y) * (p.x - a.x)) / std::hypot(b.x - a.x, b.y - a.y);
                nearest = std::min(nearest, area > 0 ? edge : -edge);
            }
            return nearest;
        };
        expect_shape(pixels, static_cast<int>(t[0].x) - 20, 60, static_cast<int>(t[0].x) + 230, 280, inside, 0.01,
                     area > 0 ? "one winding" : "the other winding");
    }
}

// Circles from a radius of 1 to 2000 come within half a pixel of the true
// circle: every pixel whose centre is more than half a pixel inside is lit,
// every one more than half a pixel outside dark.
TEST_F(GlCanvas, CirclesStayWithinHalfAPixelOfTheTrueEdge)
{
    struct Circle {
        Point centre;
        double radius;
    };
    // The largest one's top reaches into the window from below.
    const Circle circles[] = {{{20.5, 20.5}, 1}, {{60.3, 20.7}, 2}, {{100.5, 20.5}, 3.5}, {{160.1, 40.2}, 17.25},
                              {{300.4, 110.6}, 100}, {{600.5, 200.5}, 180}, {{400.25, 2440.5}, 2000}};
    for (const Circle& c : circles)
        canvas_circle({static_cast<float>(c.centre.x), static_cast<float>(c.centre.y)}, static_cast<float>(c.radius), LIT);
    Pixels pixels = end_frame();
    for (const Circle& c : circles) {
        auto inside = [&](Point p) { return c.radius - std::hypot(p.x - c.centre.x, p.y - c.centre.y); };
        const int left = static_cast<int>(c.centre.x - c.radius) - 3, top = static_cast<int>(c.centre.y - c.radius) - 3;
        const int right = static_cast<int>(c.centre.x + c.radius) + 4, bottom = static_cast<int>(c.centre.y + c.radius) + 4;
        expect_shape(pixels, left, top, right, bottom, inside, 0.5, "circle of radius " + std::to_string(c.radius));
    }
}

// An outline is a ring thickness wide centred on the circle.
TEST_F(GlCanvas, CircleOutlinesAreRingsCentredOnTheCircle)
{
    struct Ring {
        Point centre;
        double radius, thickness;
    };
    const Ring rings[] = {{{150.5, 150.5}, 100, 10}, {{450.2, 150.7}, 60, 3}, {{650.5, 150.5}, 4, 12}, {{400.5, 450.5}, 140, 1.5}};
    for (const Ring& r : rings)
        canvas_circle_outline({static_cast<float>(r.centre.x), static_cast<float>(r.centre.y)}, static_cast<float>(r.radius),
                              static_cast<float>(r.thickness), LIT);
    Pixels pixels = end_frame();
    for (const Ring& r : rings) {
        auto inside = [&](Point p) {
            return r.thickness / 2 - std::fabs(std::hypot(p.x - r.centre.x, p.y - r.centre.y) - r.radius);
        };
        const double outer = r.radius + r.thickness / 2;
        expect_shape(pixels, static_cast<int>(r.centre.x - outer) - 3, static_cast<int>(r.centre.y - outer) - 3,
                     static_cast<int>(r.centre.x + outer) + 4, static_cast<int>(r.centre.y + outer) + 4, inside, 0.5,
                     "ring of radius " + std::to_string(r.radius));
    }
}

// Half-transparent rings, some thicker than twice their radius (whose inner
// edge would pass the centre): every covered pixel is one layer of the
// colour, so no triangle of a ring lies over another, and the thick ones
// are whole discs.
TEST_F(GlCanvas, TranslucentRingsCoverEachPixelOnceAlsoWhenThickerThanTwiceTheirRadius)
{
    struct Ring {
        Point centre;
        double radius, thickness;
    };
    const Ring rings[] = {{{100.5, 100.5}, 4, 12}, {{250.5, 100.5}, 10, 30}, {{450.3, 150.6}, 20, 40.5},
                          {{650.5, 150.5}, 50, 10}, {{300.5, 400.5}, 120, 250}};
    for (const Ring& r : rings)
        canvas_circle_outline({static_cast<float>(r.centre.x), static_cast<float>(r.centre.y)}, static_cast<float>(r.radius),
                              static_cast<float>(r.thickness), {0, 1, 0, 0.5f});
    Pixels pixels = end_frame();
    for (const Ring& r : rings) {
        const double outer = r.radius + r.thickness / 2;
        const double inner = std::max(0.0, r.radius - r.thickness / 2);
        int doubled = 0, missing = 0;
        for (int y = static_cast<int>(r.centre.y - outer) - 2; y <= static_cast<int>(r.centre.y + outer) + 2; y++)
            for (int x = static_cast<int>(r.centre.x - outer) - 2; x <= static_cast<int>(r.centre.x + outer) + 2; x++) {
                if (x < 0 || y < 0 || x >= pixels.width || y >= pixels.height) continue;
                const double d = std::hypot(x + 0.5 - r.centre.x, y + 0.5 - r.centre.y);
                const uint8_t g = pixels.at(x, y).g;
                if (g > 140) doubled++;
                if (d > inner + 0.5 && d < outer - 0.5 && (g < 120 || g > 136)) missing++;
            }
        EXPECT_EQ(doubled, 0) << "pixels under two layers, ring of radius " << r.radius << " thickness " << r.thickness;
        EXPECT_EQ(missing, 0) << "pixels not one layer, ring of radius " << r.radius << " thickness " << r.thickness;
    }
}

namespace {

// The three batches created coloured, canvas, textured: every flush draws
// them in that order.
class GlCanvasAmongBatches : public GlCameraTest {
protected:
    void SetUp() override
    {
        GlCameraTest::SetUp();
        if (HasFatalFailure()) return;
        start_stdout_capture();
        setup_quads();
        setup_canvas();
        setup_textures();
        stop_stdout_capture();
    }
};

}  // namespace

// Between batches, creation order: the textured quad lies over the canvas
// whatever the call order, the canvas over the coloured quad. Inside the
// canvas, call order. The textured batch binds unit 0 while the canvas has a
// texture of its own on its first unit: each draw shows its own.
TEST_F(GlCanvasAmongBatches, BatchesKeepCreationOrderAndTheCanvasCallOrder)
{
    ASSERT_EQ(batches.size, 3u);
    ASSERT_EQ(batches.data[1], canvas_batch);
    Texture red = solid(RED);
    Texture green = solid(GREEN);
    canvas_sprite(green, WHOLE, {100, 100}, {100, 100}, OPAQUE);
    draw_texture(red, {150, 100}, {100, 100}, OPAQUE);  // over the canvas though called after
    canvas_rect({400, 100}, {100, 100}, {1, 1, 1, 1});
    draw_quad({450, 100}, {100, 100}, {0, 0, 1, 1});  // under the canvas though called after
    canvas_rect({650, 100}, {100, 100}, {0, 0, 1, 1});
    canvas_sprite(green, WHOLE, {700, 100}, {100, 100}, OPAQUE);  // over the canvas's rect: called after
    Pixels pixels = end_frame();
    expect_area(pixels, 50, 50, 100, 150, GREEN, 0, "the canvas sprite where the textured quad is not");
    expect_area(pixels, 100, 50, 200, 150, RED, 0, "the textured quad over the canvas sprite");
    expect_area(pixels, 350, 50, 450, 150, WHITE, 0, "the canvas rect over the coloured quad");
    expect_area(pixels, 450, 50, 500, 150, BLUE, 0, "the coloured quad where the canvas is not");
    expect_area(pixels, 600, 50, 650, 150, BLUE, 0, "the canvas rect");
    expect_area(pixels, 650, 50, 750, 150, GREEN, 0, "the canvas sprite drawn after it");
}

// The fragment shader's switch form, what drivers without ballots compile,
// draws the very pixels of the ballot loop.
TEST_F(GlCanvas, TheSwitchFormDrawsThePixelsOfTheBallotLoop)
{
    std::vector<Texture> textures;
    for (int i = 0; i < 40; i++) textures.push_back(solid(first_layer(i % 35)));
    Texture sheet = nearest_texels(2, 2, {RED, GREEN, BLUE, WHITE});
    auto scene = [&] {
        glClear(GL_COLOR_BUFFER_BIT);
        for (int i = 0; i < 40; i++) {
            canvas_sprite_rotated(textures[i], WHOLE, {40.0f + 18.0f * i, 100}, {30, 60}, 0.1f * i, {1, 1, 1, 0.8f});
            canvas_sprite(sheet, {0, 0, 1, 1}, {40.0f + 18.0f * i, 300}, {17, 17}, OPAQUE);
            canvas_circle({40.0f + 18.0f * i, 450}, 9, {0.5f, 0.2f, 1, 0.7f});
        }
        return end_frame();
    };
    Pixels ballot = scene();

    static char text[CANVAS_FRAGMENT_TEXT_SIZE];
    canvas_fragment_text(text, true, CANVAS_FIRST_UNIT, CANVAS_MAX_UNITS);
    ASSERT_NE(std::string(text).find("#define VOSTREL_UNIT_SWITCH"), std::string::npos);
    start_stdout_capture();
    uint32_t fragment = compile_shader_text("canvas.frag (switch)", text, GL_FRAGMENT_SHADER);
    uint32_t vertex = compile_shader_text("canvas.vert", CANVAS_VERTEX_TEXT, GL_VERTEX_SHADER);
    uint32_t program = load_shader_program(vertex, fragment, 0u);
    stop_stdout_capture();
    glDeleteProgram(canvas_batch->shader);
    canvas_batch->shader = program;
    Pixels switched = scene();

    int differ = 0;
    for (size_t i = 0; i < ballot.data.size(); i++)
        if (!near_rgb(ballot.data[i], switched.data[i], 0) && differ++ == 0)
            ADD_FAILURE() << "pixel " << i % 800 << ", " << i / 800 << ": " << ballot.data[i] << " then " << switched.data[i];
    EXPECT_EQ(differ, 0);
    EXPECT_GT(std::count_if(ballot.data.begin(), ballot.data.end(), [](Rgba p) { return p.r + p.g + p.b > 0; }), 50000);
}

// The colour-only form, which samples nothing, draws the very pixels of the
// one-unit form sampling the white texture: translucent rects, turned
// rects, lines, triangles, circles and rings over each other.
TEST_F(GlCanvas, TheColourOnlyFormDrawsThePixelsOfSamplingTheWhiteTexture)
{
    auto scene = [] {
        glClear(GL_COLOR_BUFFER_BIT);
        for (int i = 0; i < 40; i++) {
            const float x = 40.0f + 18.0f * i;
            const vec4 colour = {0.3f + 0.017f * i, 0.61f, 0.93f - 0.02f * i, 0.45f + 0.013f * i};
            canvas_rect_rotated({x, 100}, {30, 60}, 0.1f * i, colour);
            canvas_rect({x, 200}, {11.5f, 7.25f}, {colour.z, colour.x, colour.y, 1});
            canvas_line({x, 250}, {x + 25, 290}, 1.5f + 0.1f * i, colour);
            canvas_triangle({x, 320}, {x + 30, 330}, {x + 5, 360}, {colour.y, colour.z, colour.x, colour.w});
            canvas_circle({x, 420}, 3.0f + i, colour);
            canvas_circle_outline({x, 520}, 8.0f + 0.5f * i, 2.5f, {colour.x, colour.z, colour.y, 0.7f});
        }
        return end_frame();
    };
    Pixels colour_only = scene();

    auto* data = static_cast<CanvasBatchData*>(canvas_batch->data);
    const uint32_t form = data->colour_program;
    ASSERT_NE(form, 0u);
    data->colour_program = 0;  // the white texture's draws take the one-unit form
    Pixels sampled = scene();
    data->colour_program = form;

    int differ = 0;
    for (size_t i = 0; i < colour_only.data.size(); i++)
        if (!near_rgb(colour_only.data[i], sampled.data[i], 0) && differ++ == 0)
            ADD_FAILURE() << "pixel " << i % 800 << ", " << i / 800 << ": " << colour_only.data[i] << " then "
                          << sampled.data[i];
    EXPECT_EQ(differ, 0);
    EXPECT_GT(std::count_if(colour_only.data.begin(), colour_only.data.end(),
                            [](Rgba p) { return p.r + p.g + p.b > 0; }),
              50000);
}

// A texture destroyed, or its filter changed, while canvas quads of it wait:
// those quads are drawn first, as they were drawn, and the canvas goes on.
TEST_F(GlCanvas, DestroyingOrRefilteringATextureMidFrameKeepsTheCanvasQuadsDrawnWithIt)
{
    Texture doomed = solid(RED);
    Texture stripes = nearest_texels(2, 1, {WHITE, BLACK});
    set_texture_filter(stripes, TEXTURE_FILTER_LINEAR);
    canvas_sprite(doomed, WHOLE, {100, 100}, {100, 100}, OPAQUE);
    canvas_sprite(stripes, WHOLE, {300, 100}, {200, 100}, OPAQUE);
    destroy_texture(doomed);
    set_texture_filter(stripes, TEXTURE_FILTER_NEAREST);
    canvas_sprite(stripes, WHOLE, {600, 100}, {200, 100}, OPAQUE);
    canvas_rect({100, 300}, {100, 100}, {0, 1, 0, 1});
    Pixels pixels = end_frame();
    expect_area(pixels, 50, 50, 150, 150, RED, 0, "the sprite of the destroyed texture");
    EXPECT_LT(pixels.at(295, 100).r, 200) << "drawn while linear: " << pixels.at(295, 100);
    EXPECT_TRUE(near_rgb(pixels.at(595, 100), WHITE, 0)) << "drawn after nearest: " << pixels.at(595, 100);
    expect_area(pixels, 50, 250, 150, 350, GREEN, 0, "the rectangle drawn after");
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}
