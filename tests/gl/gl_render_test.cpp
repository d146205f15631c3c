// What the quad batches put on screen, seen through the orthographic camera
// and the uniform buffer wired as the demo wires them.
#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>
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

// Window pixels [left, right) x [top, bottom).
struct Rect {
    int left, top, right, bottom;

    int area() const { return std::max(0, right - left) * std::max(0, bottom - top); }
};

Rect clipped_to_window(Rect r)
{
    return {std::max(r.left, 0), std::max(r.top, 0), std::min(r.right, GL_TEST_WIDTH),
            std::min(r.bottom, GL_TEST_HEIGHT)};
}

bool is_black(Rgba c)
{
    return near_rgb(c, BLACK, 0);
}

int count_lit(const Pixels& pixels)
{
    return static_cast<int>(std::count_if(pixels.data.begin(), pixels.data.end(),
                                          [](Rgba c) { return !is_black(c); }));
}

// Pixels of the rectangle that differ from the expected colour by more than
// the tolerance; the first one is described in *first.
int count_mismatches(const Pixels& pixels, Rect r, Rgba expected, int tolerance, std::string* first)
{
    int mismatches = 0;
    for (int y = r.top; y < r.bottom; y++) {
        for (int x = r.left; x < r.right; x++) {
            if (near_rgb(pixels.at(x, y), expected, tolerance)) continue;
            if (mismatches++ == 0) {
                std::ostringstream out;
                out << "(" << x << ", " << y << ") is " << pixels.at(x, y);
                *first = out.str();
            }
        }
    }
    return mismatches;
}

void expect_filled(const Pixels& pixels, Rect r, Rgba expected, int tolerance, const std::string& what)
{
    std::string first;
    EXPECT_EQ(count_mismatches(pixels, r, expected, tolerance, &first), 0)
        << what << " should be " << expected << " throughout; first miss: " << first;
}

class GlScene : public GlCameraTest {};

struct QuadCase {
    const char* name;
    vec2 pos;
    vec2 size;
    Rect covers;  // before clipping to the window
};

void PrintTo(const QuadCase& quad, std::ostream* out)
{
    *out << quad.name;
}

class GlQuadCoverage : public GlScene, public testing::WithParamInterface<QuadCase> {};

TEST_P(GlQuadCoverage, CoversExactlyTheRectangleOfItsCentreAndSize)
{
    const QuadCase& quad = GetParam();
    setup_quads();
    const Rgba colour = {51, 153, 255, 255};
    draw_quad(quad.pos, quad.size, {0.2f, 0.6f, 1.0f, 1.0f});
    Pixels pixels = end_frame();

    Rect r = clipped_to_window(quad.covers);
    expect_filled(pixels, r, colour, 1, "the quad");
    EXPECT_EQ(count_lit(pixels), r.area()) << "pixels lit outside the quad";

    // Just inside and just outside each edge, on the middle row or column.
    int mid_x = (r.left + r.right) / 2;
    int mid_y = (r.top + r.bottom) / 2;
    struct Probe {
        const char* edge;
        int inside_x, inside_y, outside_x, outside_y;
    };
    const Probe probes[] = {
        {"left", r.left, mid_y, r.left - 1, mid_y},
        {"right", r.right - 1, mid_y, r.right, mid_y},
        {"top", mid_x, r.top, mid_x, r.top - 1},
        {"bottom", mid_x, r.bottom - 1, mid_x, r.bottom},
    };
    for (const Probe& p : probes) {
        EXPECT_TRUE(near_rgb(pixels.at(p.inside_x, p.inside_y), colour, 1))
            << p.edge << " edge, inside: " << pixels.at(p.inside_x, p.inside_y);
        bool outside_in_window = p.outside_x >= 0 && p.outside_x < GL_TEST_WIDTH && p.outside_y >= 0 &&
                                 p.outside_y < GL_TEST_HEIGHT;
        if (outside_in_window) {
            EXPECT_TRUE(is_black(pixels.at(p.outside_x, p.outside_y)))
                << p.edge << " edge, outside: " << pixels.at(p.outside_x, p.outside_y);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Quads, GlQuadCoverage,
    testing::Values(QuadCase{"Interior", {200, 150}, {100, 60}, {150, 120, 250, 180}},
                    QuadCase{"OddPlace", {123, 456}, {50, 30}, {98, 441, 148, 471}},
                    QuadCase{"TopLeftCorner", {0, 0}, {100, 100}, {-50, -50, 50, 50}},
                    QuadCase{"BottomRightCorner", {800, 600}, {40, 20}, {780, 590, 820, 610}},
                    QuadCase{"NegativeSizeMirrors", {600, 300}, {-80, -40}, {560, 280, 640, 320}}),
    [](const testing::TestParamInfo<QuadCase>& info) { return std::string(info.param.name); });

using GlBlending = GlScene;

// Half-transparent red over opaque blue and over the black background. Every
// pixel of each region is checked, so a diagonal drawn twice would show.
TEST_F(GlBlending, HalfTransparentQuadBlendsOverWhatIsThere)
{
    setup_quads();
    draw_quad({300, 300}, {200, 200}, {0.0f, 0.0f, 1.0f, 1.0f});
    draw_quad({400, 300}, {200, 200}, {1.0f, 0.0f, 0.0f, 0.5f});
    Pixels pixels = end_frame();

    // 0.5 * 255 = 127.5: either neighbour is right.
    expect_filled(pixels, {200, 200, 300, 400}, {0, 0, 255, 255}, 0, "blue alone");
    expect_filled(pixels, {300, 200, 400, 400}, {128, 0, 128, 255}, 1, "red over blue");
    expect_filled(pixels, {400, 200, 500, 400}, {128, 0, 0, 255}, 1, "red over black");
    EXPECT_EQ(count_lit(pixels), 300 * 200);
}

// Solid images written at test time, one file each.
class GlTexturedScene : public GlScene {
protected:
    void SetUp() override
    {
        GlScene::SetUp();
        if (HasFatalFailure()) return;
        setup_textures();
        ASSERT_EQ(max_textures, 32) << "llvmpipe offers 32 units";
    }

    Texture image(const std::string& name, int width, int height, const std::vector<Rgba>& pixels)
    {
        std::string path = images.path + "/" + name + ".png";
        write_png(path, width, height, pixels);
        return load_texture(path.c_str());
    }

    Texture solid_image(const std::string& name, Rgba colour)
    {
        return image(name, 2, 2, std::vector<Rgba>(4, colour));
    }

    TempDir images;
};

using GlTexturedQuad = GlTexturedScene;

// Four quadrants tell both a vertical flip and a mirror apart from upright.
TEST_F(GlTexturedQuad, ShowsItsImageUpright)
{
    const Rgba red = {255, 0, 0, 255};
    const Rgba green = {0, 255, 0, 255};
    const Rgba blue = {0, 0, 255, 255};
    const Rgba white = {255, 255, 255, 255};
    std::vector<Rgba> quadrants(64);
    for (int y = 0; y < 8; y++)
        for (int x = 0; x < 8; x++) quadrants[y * 8 + x] = y < 4 ? (x < 4 ? red : green) : (x < 4 ? blue : white);
    Texture texture = image("quadrants", 8, 8, quadrants);

    draw_texture(texture, {400, 300}, {200, 200}, {1, 1, 1, 1});
    Pixels pixels = end_frame();

    // A texel spans 25 pixels; linear filtering blends within half a texel of
    // the seams at x = 400 and y = 300.
    expect_filled(pixels, {300, 200, 387, 287}, red, 1, "top left");
    expect_filled(pixels, {413, 200, 500, 287}, green, 1, "top right");
    expect_filled(pixels, {300, 313, 387, 400}, blue, 1, "bottom left");
    expect_filled(pixels, {413, 313, 500, 400}, white, 1, "bottom right");
    EXPECT_EQ(count_lit(pixels), 200 * 200);
}

struct TintCase {
    const char* name;
    Rgba image;
    vec4 tint;
    Rgba seen;  // over the black background
};

void PrintTo(const TintCase& tint, std::ostream* out)
{
    *out << tint.name;
}

class GlTint : public GlTexturedScene, public testing::WithParamInterface<TintCase> {};

TEST_P(GlTint, MultipliesTheSampledColour)
{
    const TintCase& tint = GetParam();
    Texture texture = solid_image("solid", tint.image);
    draw_texture(texture, {200, 200}, {100, 100}, tint.tint);
    Pixels pixels = end_frame();

    expect_filled(pixels, {150, 150, 250, 250}, tint.seen, 1, "the tinted quad");
}

INSTANTIATE_TEST_SUITE_P(
    Tints, GlTint,
    testing::Values(TintCase{"White", {200, 100, 50, 255}, {1, 1, 1, 1}, {200, 100, 50, 255}},
                    TintCase{"PerChannel", {255, 255, 255, 255}, {1.0f, 0.5f, 0.25f, 1}, {255, 128, 64, 255}},
                    TintCase{"DropsAChannel", {200, 100, 50, 255}, {0.5f, 1, 0, 1}, {100, 100, 0, 255}},
                    TintCase{"AlphaBlends", {255, 255, 255, 255}, {1, 1, 1, 0.5f}, {128, 128, 128, 255}}),
    [](const testing::TestParamInfo<TintCase>& info) { return std::string(info.param.name); });

// Far apart on every channel's scale: a quad sampling a neighbour's unit
// cannot pass for itself.
Rgba colour_of(int i)
{
    return {static_cast<uint8_t>(6 * i), static_cast<uint8_t>(255 - 6 * i), static_cast<uint8_t>((i % 5) * 60), 255};
}

// Cells of an 8-column grid, each quad 20 pixels narrower and shorter than its cell.
Rect cell(int i, int cell_height)
{
    int left = (i % 8) * 100;
    int top = (i / 8) * cell_height;
    return {left + 10, top + 10, left + 90, top + cell_height - 10};
}

void draw_in_cell(Texture texture, int i, int cell_height)
{
    Rect r = cell(i, cell_height);
    vec2 centre = {(r.left + r.right) / 2.0f, (r.top + r.bottom) / 2.0f};
    vec2 size = {static_cast<float>(r.right - r.left), static_cast<float>(r.bottom - r.top)};
    draw_texture(texture, centre, size, {1, 1, 1, 1});
}

float units_taken()
{
    return static_cast<TextureQuadBatchData*>(texture_quad_batch->data)->texture_index;
}

using GlTextureUnits = GlTexturedScene;

// The textured program with the unit chosen by the switch, the form drivers
// without ballots compile.
GLuint switch_program(const std::string& dir)
{
    std::string text = read_file("assets/texture.frag");
    size_t after_version = text.find('\n') + 1;
    text.insert(after_version, "#define VOSTREL_UNIT_SWITCH\n");
    std::string path = dir + "/texture-switch.frag";
    std::ofstream(path) << text;

    start_stdout_capture();
    uint32_t fragment = compile_shader(path.c_str(), GL_FRAGMENT_SHADER);
    uint32_t vertex = compile_shader("assets/texture.vert", GL_VERTEX_SHADER);
    GLuint program = load_shader_program(vertex, fragment, 0u);
    fflush(stdout);
    stop_stdout_capture();
    return program;
}

// One draw call, 32 textures: only a per-fragment choice of the sampler lets
// every quad show its own image. Both ways of choosing are drawn.
class GlThirtyTwoUnits : public GlTexturedScene, public testing::WithParamInterface<bool> {};

TEST_P(GlThirtyTwoUnits, ThirtyTwoTexturesShareOneDrawCall)
{
    if (GetParam()) {
        GLuint program = switch_program(images.path);
        ASSERT_NE(program, 0u);
        glDeleteProgram(texture_quad_batch->shader);
        texture_quad_batch->shader = program;
    }
    std::vector<Texture> textures;
    for (int i = 0; i < 32; i++) textures.push_back(solid_image("solid" + std::to_string(i), colour_of(i)));

    for (int i = 0; i < 32; i++) draw_in_cell(textures[i], i, 150);
    EXPECT_EQ(texture_quad_batch->stats.draw_calls, 0u) << "flushed before the end of the frame";
    EXPECT_EQ(texture_quad_batch->vertex_count, 192u);
    EXPECT_EQ(units_taken(), 32.0f);

    Pixels pixels = end_frame();
    EXPECT_EQ(texture_quad_batch->stats.draw_calls, 1u);
    EXPECT_EQ(texture_quad_batch->stats.total_verts, 192u);
    EXPECT_EQ(units_taken(), 0.0f);

    for (int i = 0; i < 32; i++) expect_filled(pixels, cell(i, 150), colour_of(i), 1, "quad " + std::to_string(i));
    EXPECT_EQ(count_lit(pixels), 32 * 80 * 130);
}

INSTANTIATE_TEST_SUITE_P(Choices, GlThirtyTwoUnits, testing::Values(false, true),
                         [](const testing::TestParamInfo<bool>& info) {
                             return std::string(info.param ? "Switch" : "Ballot");
                         });

// The 33rd quad flushes the first 32 and starts again at unit 0; rebinding
// units 0 to 7 afterwards must not touch what was drawn already.
TEST_F(GlTextureUnits, FortyTexturesFlushOnceWhenTheUnitsRunOut)
{
    std::vector<Texture> textures;
    for (int i = 0; i < 40; i++) textures.push_back(solid_image("solid" + std::to_string(i), colour_of(i)));

    for (int i = 0; i < 33; i++) draw_in_cell(textures[i], i, 120);
    EXPECT_EQ(texture_quad_batch->stats.draw_calls, 1u);
    EXPECT_EQ(texture_quad_batch->stats.total_verts, 192u);
    EXPECT_EQ(texture_quad_batch->vertex_count, 6u);
    EXPECT_EQ(units_taken(), 1.0f);

    for (int i = 33; i < 40; i++) draw_in_cell(textures[i], i, 120);
    EXPECT_EQ(texture_quad_batch->vertex_count, 48u);
    EXPECT_EQ(units_taken(), 8.0f);

    // The end-of-frame flush starts its counters afresh.
    Pixels pixels = end_frame();
    EXPECT_EQ(texture_quad_batch->stats.draw_calls, 1u);
    EXPECT_EQ(texture_quad_batch->stats.total_verts, 48u);

    for (int i = 0; i < 40; i++) expect_filled(pixels, cell(i, 120), colour_of(i), 1, "quad " + std::to_string(i));
    EXPECT_EQ(count_lit(pixels), 40 * 80 * 100);
}

}  // namespace
