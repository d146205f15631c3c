// The 2D camera as llvmpipe draws through it: markers at world points land
// where world_to_screen says, in the window and in a target, zoomed and
// turned; a quad at screen_to_world of a pixel covers that pixel; each
// surface keeps its own camera; what was drawn before a camera is drawn
// without it; snapped, pixel art stays crisp; and the visible rectangle
// covers all the surface shows.
#include <cmath>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <glad/gl.h>

#include "camera_2d.hpp"
#include "canvas.hpp"
#include "draw_state.hpp"
#include "xvfb_gl.hpp"

namespace {

constexpr float QUARTER_TURN = 1.57079632679489661923f;
constexpr vec4 RED_COLOUR = {1, 0, 0, 1};
constexpr vec4 GREEN_COLOUR = {0, 1, 0, 1};
constexpr vec4 BLUE_COLOUR = {0, 0, 1, 1};

using GlCamera2D = GlCanvasTest;

bool same_rgb(Rgba a, Rgba b)
{
    return a.r == b.r && a.g == b.g && a.b == b.b;
}

// The pixels of one colour: how many, and the mean of their centres.
struct Spot {
    int count;
    double x, y;
};

Spot spot_of(const Pixels& pixels, Rgba colour)
{
    Spot spot = {};
    for (int y = 0; y < pixels.height; y++)
        for (int x = 0; x < pixels.width; x++)
            if (same_rgb(pixels.at(x, y), colour)) {
                spot.count++;
                spot.x += x + 0.5;
                spot.y += y + 0.5;
            }
    if (spot.count > 0) {
        spot.x /= spot.count;
        spot.y /= spot.count;
    }
    return spot;
}

std::string describe(Camera2D c)
{
    std::ostringstream out;
    out << "target (" << c.target.x << ", " << c.target.y << "), offset (" << c.offset.x << ", " << c.offset.y
        << "), rotation " << c.rotation << ", zoom " << c.zoom << (c.pixel_snap ? ", snapped" : "");
    return out.str();
}

// A marker of 5 x 5 surface units centred on a world point.
void marker(Camera2D camera, vec2 world, vec4 colour)
{
    canvas_rect(world, {5.0f / camera.zoom, 5.0f / camera.zoom}, colour);
}

}  // namespace

// Three markers at world points, through every zoom and turn, in the
// window (800 x 600) and in a 320 x 180 target: each covers the pixel at
// world_to_screen of its point and is centred on it, within the half pixel
// that covering whole pixels allows.
TEST_F(GlCamera2D, MarkersAtWorldPointsLandAtWorldToScreenInTheWindowAndInATarget)
{
    RenderTarget target = quiet_render_target(320, 180);
    const vec2 around = {37.25f, -12.5f};
    const vec2 points[3] = {around, {around.x + 20.0f, around.y}, {around.x - 10.0f, around.y + 18.0f}};
    const vec4 colours[3] = {RED_COLOUR, GREEN_COLOUR, BLUE_COLOUR};
    const Rgba seen[3] = {RED, GREEN, BLUE};
    for (bool in_target : {false, true})
        for (float zoom : {0.5f, 1.0f, 3.0f})
            for (float rotation : {0.0f, QUARTER_TURN, 0.7f}) {
                const vec2 offset = in_target ? vec2{160, 90} : vec2{400, 300};
                const Camera2D camera = {around, offset, rotation, zoom, false};
                if (in_target) begin_render_target(&target);
                clear_surface({0, 0, 0, 1});
                set_camera_2d(camera);
                for (int i = 0; i < 3; i++) marker(camera, points[i], colours[i]);
                clear_camera_2d();
                if (in_target) end_render_target();
                flush();
                Pixels pixels = in_target ? read_target(target) : read_pixels();
                for (int i = 0; i < 3; i++) {
                    vec2 expected = world_to_screen(camera, points[i]);
                    Spot spot = spot_of(pixels, seen[i]);
                    const std::string what = std::string(in_target ? "target" : "window") + ", marker " +
                                             std::to_string(i) + ", " + describe(camera);
                    EXPECT_GE(spot.count, 16) << what;
                    EXPECT_NEAR(spot.x, expected.x, 0.5) << what;
                    EXPECT_NEAR(spot.y, expected.y, 0.5) << what;
                    int x = static_cast<int>(std::floor(expected.x)), y = static_cast<int>(std::floor(expected.y));
                    ASSERT_TRUE(x >= 0 && y >= 0 && x < pixels.width && y < pixels.height) << what;
                    EXPECT_TRUE(same_rgb(pixels.at(x, y), seen[i])) << what;
                }
            }
    destroy_render_target(&target);
}

// A quad half a pixel wide at screen_to_world of a pixel's centre lights
// that pixel and no other, under cameras turned, zoomed and snapped.
TEST_F(GlCamera2D, AQuadAtScreenToWorldOfAPixelCoversThatPixel)
{
    const Camera2D cameras[] = {
        {{10, 20}, {400, 300}, 0.0f, 1.0f, false},
        {{-123.4f, 56.7f}, {400, 300}, 0.7f, 3.0f, false},
        {{500.5f, 400.25f}, {401.3f, 299.8f}, QUARTER_TURN, 0.5f, false},
        {{64.37f, 18.61f}, {400, 300}, -1.1f, 2.0f, true},
    };
    const int pixels_at[][2] = {{123, 77}, {400, 300}, {799, 599}, {0, 0}, {650, 42}};
    for (const Camera2D& camera : cameras) {
        glClear(GL_COLOR_BUFFER_BIT);
        set_camera_2d(camera);
        for (const auto& p : pixels_at) {
            vec2 world = screen_to_world(camera, {p[0] + 0.5f, p[1] + 0.5f});
            canvas_rect_rotated(world, {0.5f / camera.zoom, 0.5f / camera.zoom}, -camera.rotation, RED_COLOUR);
        }
        clear_camera_2d();
        Pixels pixels = end_frame();
        EXPECT_EQ(spot_of(pixels, RED).count, 5) << describe(camera);
        for (const auto& p : pixels_at) EXPECT_TRUE(same_rgb(pixels.at(p[0], p[1]), RED)) << p[0] << ", " << p[1] << ", " << describe(camera);
    }
}

// The window's camera, set before a target, is the window's again after
// it; inside, the target's plain pixels; cleared, the program's own
// camera places quads as before.
TEST_F(GlCamera2D, TheWindowsCameraSurvivesARenderTarget)
{
    RenderTarget target = quiet_render_target(64, 64);
    const Camera2D camera = {{100, 100}, {400, 300}, 0.4f, 2.0f, false};
    glClear(GL_COLOR_BUFFER_BIT);
    set_camera_2d(camera);
    marker(camera, {90, 95}, RED_COLOUR);
    begin_render_target(&target);
    clear_surface({0, 0, 0, 1});
    canvas_rect({10.5f, 20.5f}, {3, 3}, GREEN_COLOUR);
    end_render_target();
    marker(camera, {120, 110}, BLUE_COLOUR);
    clear_camera_2d();
    canvas_rect({30.5f, 40.5f}, {3, 3}, GREEN_COLOUR);
    Pixels pixels = end_frame();

    vec2 red = world_to_screen(camera, {90, 95});
    vec2 blue = world_to_screen(camera, {120, 110});
    Spot red_spot = spot_of(pixels, RED), blue_spot = spot_of(pixels, BLUE), green_spot = spot_of(pixels, GREEN);
    EXPECT_NEAR(red_spot.x, red.x, 0.5);
    EXPECT_NEAR(red_spot.y, red.y, 0.5);
    EXPECT_NEAR(blue_spot.x, blue.x, 0.5) << "drawn after the target";
    EXPECT_NEAR(blue_spot.y, blue.y, 0.5) << "drawn after the target";
    EXPECT_EQ(green_spot.count, 9) << "the program's camera after clear_camera_2d";
    expect_area(pixels, 29, 39, 32, 42, GREEN, 0, "the program's camera after clear_camera_2d");

    Spot inside = spot_of(read_target(target), GREEN);
    EXPECT_EQ(inside.count, 9);
    EXPECT_NEAR(inside.x, 10.5, 1e-9) << "the target's own pixels";
    EXPECT_NEAR(inside.y, 20.5, 1e-9) << "the target's own pixels";
    destroy_render_target(&target);
}

// Quads submitted before set_camera_2d, and before clear_camera_2d, are
// drawn as they were submitted, though no flush came between.
TEST_F(GlCamera2D, QuadsBeforeAChangeAreDrawnUnderTheCameraTheyWereSubmittedUnder)
{
    const Camera2D camera = {{0, 0}, {400, 300}, 0.0f, 3.0f, false};
    glClear(GL_COLOR_BUFFER_BIT);
    canvas_rect({55, 55}, {10, 10}, RED_COLOUR);
    set_camera_2d(camera);
    canvas_rect({55, 55}, {10, 10}, GREEN_COLOUR);
    clear_camera_2d();
    canvas_rect({105, 55}, {10, 10}, BLUE_COLOUR);
    Pixels pixels = end_frame();
    expect_area(pixels, 50, 50, 60, 60, RED, 0, "before the camera");
    expect_area(pixels, 550, 450, 580, 480, GREEN, 0, "under the camera, three times the size");
    expect_area(pixels, 100, 50, 110, 60, BLUE, 0, "after the camera");
    EXPECT_EQ(spot_of(pixels, RED).count, 100);
    EXPECT_EQ(spot_of(pixels, GREEN).count, 900);
}

namespace {

// A 4 x 4 checker of two colours, and whether texel (x, y) is the first.
const Rgba LIGHT = {250, 200, 40, 255};
const Rgba DARK = {90, 40, 20, 255};

bool light_at(int x, int y)
{
    return (x + y) % 2 == 0;
}

std::vector<Rgba> checker()
{
    std::vector<Rgba> texels;
    for (int y = 0; y < 4; y++)
        for (int x = 0; x < 4; x++) texels.push_back(light_at(x, y) ? LIGHT : DARK);
    return texels;
}

}  // namespace

// A pixel-art sprite at a whole world position, the camera's target
// fractional: snapped, at zoom 2 its texels are 2 x 2 squares of their own
// colours where the rounded translation puts them; at zoom 1 even linear
// filtering shows the texels as they are. Unsnapped, linear filtering
// blends them.
TEST_F(GlCamera2D, PixelSnapKeepsAPixelArtSpriteCrispAtAFractionalPosition)
{
    RenderTarget target = quiet_render_target(320, 180);
    Texture nearest = nearest_texels(4, 4, checker());
    Texture linear = quiet_texture(4, 4, checker());
    struct Case {
        Texture texture;
        float zoom;
        bool snap;
        int left, top;  // the sprite's first pixel; -1: not crisp
    };
    // Target (100.25, 60.75): 160 - 2 * 100.25 = -40.5 rounds to -40, 90 -
    // 2 * 60.75 = -31.5 to -31; the sprite's corner (98, 58) lands at
    // (156, 85). At zoom 1: 160 - 100.25 and 90 - 60.75 round to 60 and 29.
    const Case cases[] = {
        {nearest, 2.0f, true, 156, 85},
        {linear, 1.0f, true, 158, 87},
        {linear, 1.0f, false, -1, -1},
    };
    for (const Case& c : cases) {
        const Camera2D camera = {{100.25f, 60.75f}, {160, 90}, 0.0f, c.zoom, c.snap};
        begin_render_target(&target);
        clear_surface({0, 0, 0, 1});
        set_camera_2d(camera);
        canvas_sprite(c.texture, {0, 0, 1, 1}, {100, 60}, {4, 4}, OPAQUE);
        end_render_target();
        Pixels pixels = read_target(target);
        const std::string what = describe(camera);
        int off_palette = 0;
        for (const Rgba& p : pixels.data) off_palette += !same_rgb(p, LIGHT) && !same_rgb(p, DARK) && !same_rgb(p, BLACK);
        if (c.left < 0) {
            EXPECT_GT(off_palette, 0) << "unsnapped, linear filtering blends: " << what;
            continue;
        }
        EXPECT_EQ(off_palette, 0) << what;
        const int scale = static_cast<int>(c.zoom);
        int wrong = 0;
        for (int y = 0; y < 4 * scale; y++)
            for (int x = 0; x < 4 * scale; x++)
                wrong += !same_rgb(pixels.at(c.left + x, c.top + y), light_at(x / scale, y / scale) ? LIGHT : DARK);
        EXPECT_EQ(wrong, 0) << what;
        EXPECT_EQ(spot_of(pixels, LIGHT).count + spot_of(pixels, DARK).count, 16 * scale * scale) << what;
    }
    destroy_texture(nearest);
    destroy_texture(linear);
    destroy_render_target(&target);
}

// A rectangle drawn over the visible rectangle of a turned, zoomed view
// covers every pixel of the window; shrunk by a pixel's width on each
// side, it leaves the corners of the window bare: every edge of it is
// reached by a corner of the view.
TEST_F(GlCamera2D, TheVisibleRectangleHoldsEveryVisibleCornerOfATurnedView)
{
    const Camera2D cameras[] = {
        {{250, -80}, {400, 300}, 0.6f, 1.7f, false},
        {{0, 0}, {100, 500}, -2.5f, 0.4f, true},
        {{1000, 1000}, {400, 300}, QUARTER_TURN, 1.0f, false},
    };
    for (const Camera2D& camera : cameras) {
        vec4 r = camera_2d_visible_rect(camera, {800, 600});
        const float pixel = 1.0f / camera.zoom;
        for (float shrink : {0.0f, pixel}) {
            glClear(GL_COLOR_BUFFER_BIT);
            set_camera_2d(camera);
            canvas_rect({r.x + r.z / 2, r.y + r.w / 2}, {r.z - 2 * shrink, r.w - 2 * shrink}, RED_COLOUR);
            clear_camera_2d();
            Pixels pixels = end_frame();
            int bare = 800 * 600 - spot_of(pixels, RED).count;
            if (shrink == 0.0f) EXPECT_EQ(bare, 0) << describe(camera);
            else EXPECT_GT(bare, 0) << "shrunk by a pixel: " << describe(camera);
        }
    }
}
