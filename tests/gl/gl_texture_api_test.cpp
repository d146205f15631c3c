// Regions, textures from memory, filters, sizes and deletion as llvmpipe
// draws them, through the orthographic camera as the demo wires it.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <glad/gl.h>

#include "batch.hpp"
#include "camera.hpp"
#include "quad.hpp"
#include "textures.hpp"
#include "uniform_buffer.hpp"
#include "xvfb_gl.hpp"

namespace {

class GlTextureApi : public GlQuadBatchesTest {
protected:
    // A texture of the given texels, its log line kept out of the output.
    static Texture texels(int width, int height, const std::vector<Rgba>& colours)
    {
        return quiet_texture(width, height, colours);
    }
};

static_assert(sizeof(Rgba) == 4, "Rgba is a packed RGBA8 texel");

int largest_channel_difference(Rgba a, Rgba b)
{
    int most = std::abs(a.r - b.r);
    most = std::max(most, std::abs(a.g - b.g));
    return std::max(most, std::abs(a.b - b.b));
}

}  // namespace

// Texel (0, 0) red, (1, 0) green, (0, 1) blue, (1, 1) white: each region of
// one texel, drawn in the opposite corner of a 2 x 2 grid of quads, shows its
// own colour and nothing of its neighbours.
TEST_F(GlTextureApi, FourRegionsOfATwoByTwoTextureLandEachColourWhereItShould)
{
    Texture sheet = texels(2, 2, {RED, GREEN, BLUE, WHITE});
    set_texture_filter(sheet, TEXTURE_FILTER_NEAREST);
    struct Cell {
        vec4 region;
        vec2 centre;
        Rgba colour;
    };
    const Cell cells[] = {{{0.0f, 0.0f, 0.5f, 0.5f}, {350, 350}, RED},
                          {{0.5f, 0.0f, 1.0f, 0.5f}, {250, 350}, GREEN},
                          {{0.0f, 0.5f, 0.5f, 1.0f}, {350, 250}, BLUE},
                          {{0.5f, 0.5f, 1.0f, 1.0f}, {250, 250}, WHITE}};
    for (const Cell& c : cells) draw_texture_region(sheet, c.region, c.centre, {100, 100}, OPAQUE);
    Pixels pixels = end_frame();
    for (const Cell& c : cells) {
        int left = static_cast<int>(c.centre.x) - 50;
        int top = static_cast<int>(c.centre.y) - 50;
        std::ostringstream what;
        what << "the quad at (" << c.centre.x << ", " << c.centre.y << ")";
        expect_area(pixels, left, top, left + 100, top + 100, c.colour, 0, what.str());
    }
    expect_area(pixels, 0, 0, 200, 600, BLACK, 0, "left of the grid");
}

// Red on the left, green on the right of the image; blue on top, white below.
TEST_F(GlTextureApi, AReversedRegionMirrorsTheImage)
{
    Texture across = texels(2, 1, {RED, GREEN});
    Texture down = texels(1, 2, {BLUE, WHITE});
    set_texture_filter(across, TEXTURE_FILTER_NEAREST);
    set_texture_filter(down, TEXTURE_FILTER_NEAREST);
    draw_texture_region(across, {0, 0, 1, 1}, {100, 100}, {100, 100}, OPAQUE);
    draw_texture_region(across, {1, 0, 0, 1}, {300, 100}, {100, 100}, OPAQUE);
    draw_texture_region(down, {0, 0, 1, 1}, {100, 300}, {100, 100}, OPAQUE);
    draw_texture_region_trans(down, {0, 1, 1, 0}, mat4Multiply(mat4Scale(100, 100, 1), mat4Translate(300, 300, 0)),
                              OPAQUE);
    Pixels pixels = end_frame();
    expect_area(pixels, 50, 50, 100, 150, RED, 0, "upright, left half");
    expect_area(pixels, 100, 50, 150, 150, GREEN, 0, "upright, right half");
    expect_area(pixels, 250, 50, 300, 150, GREEN, 0, "mirrored, left half");
    expect_area(pixels, 300, 50, 350, 150, RED, 0, "mirrored, right half");
    expect_area(pixels, 50, 250, 150, 300, BLUE, 0, "upright, top half");
    expect_area(pixels, 50, 300, 150, 350, WHITE, 0, "upright, bottom half");
    expect_area(pixels, 250, 250, 350, 300, WHITE, 0, "flipped, top half");
    expect_area(pixels, 250, 300, 350, 350, BLUE, 0, "flipped, bottom half");
}

// One warm texel among black ones, scaled up 100 times: nearest filtering
// keeps its exact colour from its centre to its edge; linear blends the edge
// with the black neighbours.
TEST_F(GlTextureApi, NearestKeepsAnUpscaledTexelsColourToItsEdgeAndLinearDoesNot)
{
    const Rgba warm = {240, 200, 160, 255};
    Texture nearest = texels(2, 2, {warm, BLACK, BLACK, BLACK});
    Texture linear = texels(2, 2, {warm, BLACK, BLACK, BLACK});
    set_texture_filter(nearest, TEXTURE_FILTER_NEAREST);
    set_texture_filter(linear, TEXTURE_FILTER_NEAREST);
    set_texture_filter(linear, TEXTURE_FILTER_LINEAR);
    // The warm texel covers pixels [100, 200) of each quad.
    draw_texture(nearest, {200, 200}, {200, 200}, OPAQUE);
    draw_texture(linear, {500, 200}, {200, 200}, OPAQUE);
    Pixels pixels = end_frame();

    EXPECT_TRUE(near_rgb(pixels.at(150, 150), warm, 0)) << "nearest, centre: " << pixels.at(150, 150);
    EXPECT_TRUE(near_rgb(pixels.at(199, 199), warm, 0)) << "nearest, edge: " << pixels.at(199, 199);
    expect_area(pixels, 100, 100, 200, 200, warm, 0, "the nearest texel");
    EXPECT_TRUE(near_rgb(pixels.at(450, 150), warm, 2)) << "linear, centre: " << pixels.at(450, 150);
    EXPECT_GT(largest_channel_difference(pixels.at(499, 199), warm), 50) << "linear, edge: " << pixels.at(499, 199);
}

// Drawn one texel to one pixel, every texel comes back as it was given,
// alpha 255 so blending leaves it alone.
TEST_F(GlTextureApi, CreateTexturePixelsReadBackExactly)
{
    std::vector<Rgba> colours;
    for (int i = 0; i < 6 * 4; i++)
        colours.push_back({static_cast<uint8_t>(10 * i + 3), static_cast<uint8_t>(250 - 9 * i),
                           static_cast<uint8_t>((37 * i) % 256), 255});
    Texture id = texels(6, 4, colours);
    draw_texture(id, {103, 52}, {6, 4}, OPAQUE);
    Pixels pixels = end_frame();
    int misses = 0;
    for (int y = 0; y < 4; y++)
        for (int x = 0; x < 6; x++) {
            Rgba expected = colours[static_cast<size_t>(y * 6 + x)];
            if (!near_rgb(pixels.at(100 + x, 50 + y), expected, 0) && misses++ < 4)
                ADD_FAILURE() << "texel (" << x << ", " << y << ") drawn as " << pixels.at(100 + x, 50 + y)
                              << ", made as " << expected;
        }
    EXPECT_EQ(misses, 0);
}

// The first quad's texture is gone before the frame ends; its pixels stay.
TEST_F(GlTextureApi, DestroyingATextureMidFrameKeepsWhatWasDrawnWithIt)
{
    Texture first = texels(1, 1, {RED});
    Texture second = texels(1, 1, {GREEN});
    draw_texture(first, {100, 100}, {100, 100}, OPAQUE);
    destroy_texture(first);
    draw_texture(second, {300, 100}, {100, 100}, OPAQUE);
    Pixels pixels = end_frame();
    expect_area(pixels, 50, 50, 150, 150, RED, 0, "the quad of the destroyed texture");
    expect_area(pixels, 250, 50, 350, 150, GREEN, 0, "the quad drawn after");
    EXPECT_EQ(glIsTexture(first), GL_FALSE);
}

// Quads drawn before a filter change keep the filter they were drawn with.
TEST_F(GlTextureApi, AFilterChangeMidFrameLeavesEarlierQuadsAsTheyWere)
{
    Texture id = texels(2, 1, {WHITE, BLACK});
    draw_texture(id, {200, 100}, {200, 100}, OPAQUE);
    set_texture_filter(id, TEXTURE_FILTER_NEAREST);
    draw_texture(id, {500, 100}, {200, 100}, OPAQUE);
    Pixels pixels = end_frame();
    // Just left of the middle of each quad: blended under linear, white under nearest.
    EXPECT_LT(pixels.at(195, 100).r, 200) << "drawn while linear: " << pixels.at(195, 100);
    EXPECT_TRUE(near_rgb(pixels.at(495, 100), WHITE, 0)) << "drawn after nearest: " << pixels.at(495, 100);
}

// texture_size answers what GL holds, for a file and for memory.
TEST_F(GlTextureApi, TheSizeMatchesTheTextureForBothWaysOfMakingIt)
{
    TempDir dir;
    std::string path = dir.path + "/five-by-three.png";
    write_png(path, 5, 3, std::vector<Rgba>(15, BLUE));
    start_stdout_capture();
    Texture loaded = load_texture(path.c_str());
    stop_stdout_capture();
    Texture made = texels(7, 2, std::vector<Rgba>(14, RED));

    struct Expected {
        Texture id;
        int width, height;
    };
    for (Expected e : {Expected{loaded, 5, 3}, Expected{made, 7, 2}}) {
        GLint width = 0, height = 0;
        glGetTextureLevelParameteriv(e.id, 0, GL_TEXTURE_WIDTH, &width);
        glGetTextureLevelParameteriv(e.id, 0, GL_TEXTURE_HEIGHT, &height);
        EXPECT_EQ(width, e.width);
        EXPECT_EQ(height, e.height);
        EXPECT_EQ(texture_size(e.id).x, static_cast<float>(width)) << "texture " << e.id;
        EXPECT_EQ(texture_size(e.id).y, static_cast<float>(height)) << "texture " << e.id;
    }
}

// Batches are drawn in the order they were created at every flush: with
// the coloured batch made first, a coloured quad drawn after a textured one
// still lies under it, unless a flush comes between the two.
TEST_F(GlTextureApi, ALayerLiesOnTopOnlyWhenDrawnAfterAFlush)
{
    ASSERT_EQ(batches.data[0], quad_batch) << "the coloured batch is the first";
    Texture red = texels(1, 1, {RED});

    draw_texture(red, {100, 100}, {100, 100}, OPAQUE);
    draw_quad({100, 100}, {50, 50}, {0, 1, 0, 1});
    draw_texture(red, {300, 100}, {100, 100}, OPAQUE);
    flush();
    draw_quad({300, 100}, {50, 50}, {0, 1, 0, 1});
    Pixels pixels = end_frame();
    expect_area(pixels, 75, 75, 125, 125, RED, 0, "the coloured quad drawn in the same flush");
    expect_area(pixels, 275, 75, 325, 125, GREEN, 0, "the coloured quad drawn after a flush");
}
