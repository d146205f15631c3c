// The canvas as llvmpipe draws it, through the orthographic camera as the
// demo wires it: call order across textures and shapes, the units it shares
// out within a draw, turned and mirrored sprites, and the shapes' edges.
#include <cmath>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <glad/gl.h>

#include "batch.hpp"
#include "canvas.hpp"
#include "quad.hpp"
#include "textures.hpp"
#include "xvfb_gl.hpp"

namespace {

constexpr Rgba RED = {255, 0, 0, 255};
constexpr Rgba GREEN = {0, 255, 0, 255};
constexpr Rgba BLUE = {0, 0, 255, 255};
constexpr Rgba WHITE = {255, 255, 255, 255};
constexpr Rgba BLACK = {0, 0, 0, 255};
constexpr vec4 OPAQUE = {1, 1, 1, 1};
constexpr vec4 WHOLE = {0, 0, 1, 1};

class GlCanvas : public GlCameraTest {
protected:
    void SetUp() override
    {
        GlCameraTest::SetUp();
        if (HasFatalFailure()) return;
        start_stdout_capture();
        setup_canvas();
        stop_stdout_capture();
    }

    // A texture of the given texels, nearest filtered, its log line kept out
    // of the output.
    static Texture texels(int width, int height, const std::vector<Rgba>& colours)
    {
        start_stdout_capture();
        Texture id = create_texture(width, height, reinterpret_cast<const unsigned char*>(colours.data()));
        stop_stdout_capture();
        set_texture_filter(id, TEXTURE_FILTER_NEAREST);
        return id;
    }

    static Pixels end_frame()
    {
        flush();
        return read_pixels();
    }
};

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
    Texture red = texels(1, 1, {RED});
    Texture green = texels(1, 1, {GREEN});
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
    Texture sheet = texels(2, 2, {RED, GREEN, BLUE, WHITE});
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
