// Render targets, blend modes and scissor rectangles as llvmpipe draws them,
// through the orthographic camera as the demo wires it, and the rule that
// every state change first draws what was submitted before it.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include <glad/gl.h>

#include "batch.hpp"
#include "camera.hpp"
#include "canvas.hpp"
#include "draw_state.hpp"
#include "quad.hpp"
#include "textures.hpp"
#include "uniform_buffer.hpp"
#include "xvfb_gl.hpp"

namespace {

constexpr Rgba NOTHING = {0, 0, 0, 0};

// A rectangle given by its top-left corner and size, as the tests think of
// them; draw_quad takes the centre.
void fill_rect(float left, float top, float width, float height, vec4 colour)
{
    draw_quad({left + width / 2.0f, top + height / 2.0f}, {width, height}, colour);
}

bool near_rgba(Rgba a, Rgba b, int tolerance)
{
    return near_rgb(a, b, tolerance) && std::abs(a.a - b.a) <= tolerance;
}

// Every texel of [left, right) x [top, bottom) within tolerance of expected,
// its alpha too: what a target holds.
void expect_texels(const Pixels& pixels, int left, int top, int right, int bottom, Rgba expected,
                   const std::string& what)
{
    int misses = 0;
    std::string first;
    for (int y = top; y < bottom; y++)
        for (int x = left; x < right; x++) {
            Rgba p = pixels.at(x, y);
            if (near_rgba(p, expected, 0)) continue;
            if (misses++ == 0) {
                std::ostringstream out;
                out << "(" << x << ", " << y << ") is " << p;
                first = out.str();
            }
        }
    EXPECT_EQ(misses, 0) << what << " should be " << expected << "; first miss: " << first;
}

uint8_t unorm(double v)
{
    return static_cast<uint8_t>(std::lround(std::clamp(v, 0.0, 1.0) * 255.0));
}

Rgba rgb_of(double r, double g, double b)
{
    return {unorm(r), unorm(g), unorm(b), 255};
}

class GlDrawState : public GlQuadBatchesTest {
protected:
    static void clear_to(float r, float g, float b, float a)
    {
        glClearColor(r, g, b, a);
        glClear(GL_COLOR_BUFFER_BIT);
    }
};

// Red along the top of the target, green along its bottom, blue at its
// left, drawn in the target's own pixels; then the target drawn in the
// window with draw_texture at (200, 100). Both the texture's rows and the
// window show the top at the top.
TEST_F(GlDrawState, ATargetDrawnWithDrawTextureShowsWhatWasDrawnUprightWhereItIsDrawn)
{
    RenderTarget target = quiet_render_target(64, 32);
    expect_texels(read_target(target), 0, 0, 64, 32, NOTHING, "a new target");
    begin_render_target(&target);
    clear_to(1, 1, 1, 1);
    fill_rect(0, 0, 64, 4, {1, 0, 0, 1});
    fill_rect(0, 28, 64, 4, {0, 1, 0, 1});
    fill_rect(0, 4, 8, 24, {0, 0, 1, 1});
    end_render_target();

    Pixels texels = read_target(target);
    expect_area(texels, 0, 0, 64, 4, RED, 0, "texture rows 0-3");
    expect_area(texels, 0, 28, 64, 32, GREEN, 0, "texture rows 28-31");
    expect_area(texels, 0, 4, 8, 28, BLUE, 0, "texture's left columns");
    expect_area(texels, 8, 4, 64, 28, WHITE, 0, "texture's middle");

    set_blend_mode(BLEND_PREMULTIPLIED);
    draw_texture(target.texture, {232, 116}, {64, 32}, OPAQUE);
    Pixels pixels = end_frame();
    expect_area(pixels, 200, 100, 264, 104, RED, 0, "top of the target in the window");
    expect_area(pixels, 200, 128, 264, 132, GREEN, 0, "bottom of the target in the window");
    expect_area(pixels, 200, 104, 208, 128, BLUE, 0, "left of the target in the window");
    expect_area(pixels, 208, 104, 264, 128, WHITE, 0, "middle of the target in the window");
    expect_area(pixels, 0, 0, 800, 100, BLACK, 0, "above the target");
    expect_area(pixels, 264, 100, 800, 132, BLACK, 0, "right of the target");
    destroy_render_target(&target);
}

// An image drawn into a target and the target drawn to the window: the
// image keeps its top row on top through both, and the window's camera,
// viewport and matrices come back at end_render_target.
TEST_F(GlDrawState, AnImageThroughATargetKeepsItsTopRowOnTopAndTheWindowComesBack)
{
    Texture image = nearest_texels(1, 2, {RED, GREEN});
    RenderTarget target = quiet_render_target(20, 40);
    begin_render_target(&target);
    draw_texture(image, {10, 20}, {20, 40}, OPAQUE);
    end_render_target();
    EXPECT_EQ(current_viewport(), (Viewport{0, 0, 800, 600}));
    GLint matrices = -1;
    glGetIntegeri_v(GL_UNIFORM_BUFFER_BINDING, 0, &matrices);
    EXPECT_EQ(static_cast<GLuint>(matrices), camera_buffer->ubo);

    set_blend_mode(BLEND_PREMULTIPLIED);
    draw_texture(target.texture, {110, 70}, {20, 40}, OPAQUE);
    // Drawn after end_render_target, through the window's camera.
    set_blend_mode(BLEND_ALPHA);
    fill_rect(700, 500, 10, 10, {0, 0, 1, 1});
    Pixels pixels = end_frame();
    expect_area(pixels, 100, 50, 120, 70, RED, 0, "the image's top row");
    expect_area(pixels, 100, 70, 120, 90, GREEN, 0, "the image's bottom row");
    expect_area(pixels, 700, 500, 710, 510, BLUE, 0, "a quad drawn in the window after the target");
    destroy_render_target(&target);
}

// Half-transparent quads over a transparent target, the target then drawn
// over a background, against the same quads drawn on the background
// directly: the same colours within one unit per channel. Under each mode
// whose result a premultiplied target can hold.
struct Composite {
    const char* name;
    int mode;
};

class GlTargetAlpha : public GlDrawState, public testing::WithParamInterface<Composite> {
protected:
    // Three overlapping quads of partial alpha, and one opaque.
    static void draw_layers()
    {
        fill_rect(100, 100, 300, 200, {1.0f, 0.2f, 0.1f, 0.5f});
        fill_rect(250, 150, 300, 250, {0.1f, 0.4f, 1.0f, 0.25f});
        fill_rect(150, 250, 500, 100, {0.9f, 0.9f, 0.2f, 0.7f});
        fill_rect(600, 50, 50, 50, {0.3f, 0.6f, 0.9f, 1.0f});
    }

    static void background() { clear_to(0.2f, 0.6f, 0.4f, 1.0f); }
};

TEST_P(GlTargetAlpha, ATargetCompositedOverABackgroundMatchesDrawingDirectly)
{
    background();
    set_blend_mode(GetParam().mode);
    draw_layers();
    Pixels direct = end_frame();

    RenderTarget target = quiet_render_target(800, 600);
    begin_render_target(&target);
    clear_to(0, 0, 0, 0);
    draw_layers();
    end_render_target();
    background();
    set_blend_mode(BLEND_PREMULTIPLIED);
    draw_texture(target.texture, {400, 300}, {800, 600}, OPAQUE);
    Pixels composited = end_frame();

    int misses = 0;
    std::string first;
    for (int y = 0; y < 600; y++)
        for (int x = 0; x < 800; x++)
            if (!near_rgb(composited.at(x, y), direct.at(x, y), 1) && misses++ == 0) {
                std::ostringstream out;
                out << "(" << x << ", " << y << ") is " << composited.at(x, y) << ", directly " << direct.at(x, y);
                first = out.str();
            }
    EXPECT_EQ(misses, 0) << first;
    destroy_render_target(&target);
}

INSTANTIATE_TEST_SUITE_P(Modes, GlTargetAlpha,
                         testing::Values(Composite{"Alpha", BLEND_ALPHA}, Composite{"Additive", BLEND_ADDITIVE},
                                         Composite{"Premultiplied", BLEND_PREMULTIPLIED}),
                         [](const testing::TestParamInfo<Composite>& info) { return std::string(info.param.name); });

// Each mode's formula on a known background, for a coloured quad of alpha
// 0.5 (colours are plain under every mode) and for a texture of
// premultiplied texels with a tint.
struct ModeFormula {
    const char* name;
    int mode;
    // Expected channel from the colour c, its alpha a and the background u.
    double (*formula)(double c, double a, double u);
};

const ModeFormula MODE_FORMULAS[] = {
    {"Alpha", BLEND_ALPHA, [](double c, double a, double u) { return c * a + u * (1 - a); }},
    {"Additive", BLEND_ADDITIVE, [](double c, double a, double u) { return u + c * a; }},
    {"Multiply", BLEND_MULTIPLY, [](double c, double a, double u) { return u * (c * a + 1 - a); }},
    {"Premultiplied", BLEND_PREMULTIPLIED, [](double c, double a, double u) { return c * a + u * (1 - a); }},
};

class GlBlendMode : public GlDrawState, public testing::WithParamInterface<ModeFormula> {};

TEST_P(GlBlendMode, AColouredQuadGivesTheModesFormulaOnAKnownBackground)
{
    const ModeFormula& m = GetParam();
    const double under[3] = {51 / 255.0, 153 / 255.0, 204 / 255.0};
    clear_to(static_cast<float>(under[0]), static_cast<float>(under[1]), static_cast<float>(under[2]), 1.0f);
    const double colour[3] = {0.8, 0.4, 0.2};
    const double alpha = 0.5;
    set_blend_mode(m.mode);
    EXPECT_EQ(blend_mode(), m.mode);
    fill_rect(100, 100, 100, 100, {0.8f, 0.4f, 0.2f, 0.5f});
    Pixels pixels = end_frame();
    Rgba expected = rgb_of(m.formula(colour[0], alpha, under[0]), m.formula(colour[1], alpha, under[1]),
                           m.formula(colour[2], alpha, under[2]));
    expect_area(pixels, 100, 100, 200, 200, expected, 1, std::string(m.name) + " quad");
    expect_area(pixels, 300, 300, 400, 400, rgb_of(under[0], under[1], under[2]), 0, "background");
}

INSTANTIATE_TEST_SUITE_P(Modes, GlBlendMode, testing::ValuesIn(MODE_FORMULAS),
                         [](const testing::TestParamInfo<ModeFormula>& info) { return std::string(info.param.name); });

// Texels already multiplied by their alpha, tinted: the tint's colour and
// its alpha both apply, the alpha fading colour and coverage alike.
TEST_F(GlDrawState, PremultipliedTexelsTakeTheTintsColourAndAlpha)
{
    const Rgba texel = {120, 60, 30, 128};  // premultiplied: straight (0.94, 0.47, 0.23) at alpha 0.5
    Texture sprite = nearest_texels(1, 1, {texel});
    const double under[3] = {51 / 255.0, 153 / 255.0, 204 / 255.0};
    clear_to(static_cast<float>(under[0]), static_cast<float>(under[1]), static_cast<float>(under[2]), 1.0f);
    const vec4 tint = {0.5f, 1.0f, 0.8f, 0.5f};
    start_stdout_capture();
    setup_canvas();
    stop_stdout_capture();
    set_blend_mode(BLEND_PREMULTIPLIED);
    draw_texture(sprite, {150, 150}, {100, 100}, tint);
    draw_texture(sprite, {350, 150}, {100, 100}, OPAQUE);
    // The canvas's vertices carry their tint where the textured batch's do.
    canvas_sprite(sprite, {0, 0, 1, 1}, {150, 350}, {100, 100}, tint);
    Pixels pixels = end_frame();

    auto expected = [&](vec4 t) {
        double a = texel.a / 255.0 * t.w;
        return rgb_of(texel.r / 255.0 * t.x * t.w + under[0] * (1 - a), texel.g / 255.0 * t.y * t.w + under[1] * (1 - a),
                      texel.b / 255.0 * t.z * t.w + under[2] * (1 - a));
    };
    expect_area(pixels, 100, 100, 200, 200, expected(tint), 1, "tinted premultiplied sprite");
    expect_area(pixels, 300, 100, 400, 200, expected(OPAQUE), 1, "untinted premultiplied sprite");
    expect_area(pixels, 100, 300, 200, 400, expected(tint), 1, "tinted premultiplied sprite on the canvas");
}

// Window units, y down: the rectangle's pixels are drawn, none around it,
// and a quad drawn before the rectangle was set is not clipped.
TEST_F(GlDrawState, AScissorClipsInTheWindowInWindowUnitsYDown)
{
    fill_rect(0, 0, 800, 600, {0, 0, 1, 1});
    set_scissor({100, 50, 200, 120});
    fill_rect(0, 0, 800, 600, {1, 0, 0, 1});
    Pixels pixels = end_frame();
    expect_area(pixels, 100, 50, 300, 170, RED, 0, "inside the rectangle");
    expect_area(pixels, 0, 0, 800, 50, BLUE, 0, "above it");
    expect_area(pixels, 0, 170, 800, 600, BLUE, 0, "below it");
    expect_area(pixels, 0, 50, 100, 170, BLUE, 0, "left of it");
    expect_area(pixels, 300, 50, 800, 170, BLUE, 0, "right of it");

    clear_scissor();
    fill_rect(0, 0, 800, 600, {0, 1, 0, 1});
    expect_area(end_frame(), 0, 0, 800, 600, GREEN, 0, "after clear_scissor");
}

// A rectangle set before the window is resized keeps its place in window
// units after the resize, and one set after it is placed by the new size.
TEST_F(GlDrawState, AWindowScissorKeepsItsPlaceAcrossAResize)
{
    set_scissor({100, 50, 200, 120});
    glfwSetWindowSize(gl_test_window(), 640, 400);
    ASSERT_TRUE(poll_events_until([] { return current_viewport() == Viewport{0, 0, 640, 400}; }));
    update_camera(camera, gl_test_window());
    set_uniform_data(camera_buffer, camera->m);
    clear_to(0, 0, 0, 1);
    fill_rect(0, 0, 640, 400, {1, 0, 0, 1});
    Pixels pixels = end_frame();
    ASSERT_EQ(pixels.height, 400);
    expect_area(pixels, 100, 50, 300, 170, RED, 0, "the rectangle set before the resize");
    expect_area(pixels, 0, 170, 640, 400, BLACK, 0, "below it");
    expect_area(pixels, 0, 0, 640, 50, BLACK, 0, "above it");

    set_scissor({20, 300, 40, 60});
    fill_rect(0, 0, 640, 400, {0, 1, 0, 1});
    pixels = end_frame();
    expect_area(pixels, 20, 300, 60, 360, GREEN, 0, "the rectangle set after the resize");
    expect_area(pixels, 60, 300, 640, 360, BLACK, 0, "right of it");
}

// Inside a target the rectangle is in the target's pixels, y down, whatever
// the window's scissor is; the window's comes back at end_render_target.
TEST_F(GlDrawState, AScissorClipsInsideATargetInItsPixelsAndTheWindowsComesBack)
{
    set_scissor({0, 0, 400, 300});
    RenderTarget target = quiet_render_target(100, 80);
    begin_render_target(&target);
    fill_rect(0, 0, 100, 80, {0, 0, 1, 1});
    set_scissor({10, 20, 30, 40});
    fill_rect(0, 0, 100, 80, {1, 0, 0, 1});
    end_render_target();

    Pixels texels = read_target(target);
    expect_texels(texels, 10, 20, 40, 60, RED, "inside the target's rectangle");
    expect_texels(texels, 0, 0, 100, 20, BLUE, "above it, not clipped by the window's");
    expect_texels(texels, 0, 60, 100, 80, BLUE, "below it");
    expect_texels(texels, 40, 20, 100, 60, BLUE, "right of it");

    fill_rect(0, 0, 800, 600, {0, 1, 0, 1});
    Pixels pixels = end_frame();
    expect_area(pixels, 0, 0, 400, 300, GREEN, 0, "inside the window's rectangle");
    expect_area(pixels, 400, 0, 800, 600, BLACK, 0, "right of the window's rectangle");
    expect_area(pixels, 0, 300, 400, 600, BLACK, 0, "below the window's rectangle");
    destroy_render_target(&target);
}

// A quad submitted before a state change is drawn under the state before
// it, also when its batch flushed itself (it was full) between the quads.
struct FlushFirst {
    const char* name;
    int quads_between;  // small quads that fill the batch up in between
};

class GlFlushFirst : public GlDrawState, public testing::WithParamInterface<FlushFirst> {};

TEST_P(GlFlushFirst, AStateChangeAppliesOnlyToWhatIsDrawnAfterIt)
{
    clear_to(0.5f, 0.5f, 0.5f, 1.0f);
    fill_rect(100, 100, 100, 100, {1, 0, 0, 0.5f});
    for (int i = 0; i < GetParam().quads_between; i++) fill_rect(700, 500, 2, 2, {0, 0, 0, 1});
    fill_rect(100, 300, 100, 100, {1, 0, 0, 0.5f});
    set_blend_mode(BLEND_ADDITIVE);
    set_scissor({300, 0, 500, 600});
    fill_rect(300, 100, 100, 100, {1, 0, 0, 0.5f});
    fill_rect(250, 300, 100, 100, {1, 0, 0, 0.5f});  // its left half outside the rectangle
    Pixels pixels = end_frame();

    const Rgba over = rgb_of(0.75, 0.25, 0.25);
    const Rgba added = rgb_of(1.0, 0.5, 0.5);
    const Rgba grey = rgb_of(0.5, 0.5, 0.5);
    expect_area(pixels, 100, 100, 200, 200, over, 1, "first quad, before the change");
    expect_area(pixels, 100, 300, 200, 400, over, 1, "quad before the change, after the batch's own flush");
    expect_area(pixels, 300, 100, 400, 200, added, 1, "quad after the change");
    expect_area(pixels, 250, 300, 300, 400, grey, 1, "clipped half");
    expect_area(pixels, 300, 300, 350, 400, added, 1, "half inside the rectangle");
}

INSTANTIATE_TEST_SUITE_P(Batches, GlFlushFirst,
                         testing::Values(FlushFirst{"Pending", 0}, FlushFirst{"AfterTheBatchFlushedItself", 500}),
                         [](const testing::TestParamInfo<FlushFirst>& info) { return std::string(info.param.name); });

// Every target pixel of a 32 x 18 target of stripes one pixel wide, as
// presented in a window of the given size: each covers a square of whole
// pixels of the largest whole size that fits, centred, with black bars;
// window_to_target maps each square back to its pixel.
struct Present {
    int window_width, window_height;
    int scale, left, top;
};

void PrintTo(const Present& p, std::ostream* out)
{
    *out << p.window_width << " x " << p.window_height;
}

class GlPresent : public GlDrawState, public testing::WithParamInterface<Present> {};

Rgba stripe(int x, int y)
{
    return (x + y) % 2 == 0 ? RED : ((x % 3 == 0) ? GREEN : BLUE);
}

// A 32 x 18 target holding the stripes, drawn through the textured batch.
RenderTarget stripes_target()
{
    std::vector<Rgba> pattern;
    for (int y = 0; y < 18; y++)
        for (int x = 0; x < 32; x++) pattern.push_back(stripe(x, y));
    Texture image = nearest_texels(32, 18, pattern);
    RenderTarget target = quiet_render_target(32, 18);
    begin_render_target(&target);
    draw_texture(image, {16, 9}, {32, 18}, OPAQUE);
    end_render_target();
    return target;
}

// Window pixels that are not their target pixel's colour, the 32 x 18
// stripes presented scale pixels a target pixel from (left, top).
int stripe_misses(const Pixels& pixels, int left, int top, int scale)
{
    int misses = 0;
    for (int y = 0; y < 18; y++)
        for (int x = 0; x < 32; x++)
            for (int py = top + y * scale; py < top + (y + 1) * scale; py++)
                for (int px = left + x * scale; px < left + (x + 1) * scale; px++)
                    misses += near_rgb(pixels.at(px, py), stripe(x, y), 0) ? 0 : 1;
    return misses;
}

TEST_P(GlPresent, ScalesByTheLargestWholeFactorCentredWithBlackBars)
{
    const Present& p = GetParam();
    if (p.window_width != 800 || p.window_height != 600) {
        glfwSetWindowSize(gl_test_window(), p.window_width, p.window_height);
        ASSERT_TRUE(poll_events_until(
            [&] { return current_viewport() == Viewport{0, 0, p.window_width, p.window_height}; }));
    }
    RenderTarget target = stripes_target();

    clear_to(1, 1, 1, 1);  // the bars are black whatever the window held
    present_render_target(&target);
    Pixels pixels = read_pixels();
    ASSERT_EQ(pixels.width, p.window_width);

    int right = p.left + 32 * p.scale;
    int bottom = p.top + 18 * p.scale;
    expect_area(pixels, 0, 0, p.window_width, p.top, BLACK, 0, "top bar");
    expect_area(pixels, 0, bottom, p.window_width, p.window_height, BLACK, 0, "bottom bar");
    expect_area(pixels, 0, p.top, p.left, bottom, BLACK, 0, "left bar");
    expect_area(pixels, right, p.top, p.window_width, bottom, BLACK, 0, "right bar");
    int misses = 0;
    for (int y = 0; y < 18; y++)
        for (int x = 0; x < 32; x++) {
            int left = p.left + x * p.scale;
            int top = p.top + y * p.scale;
            for (int py = top; py < top + p.scale; py++)
                for (int px = left; px < left + p.scale; px++)
                    misses += near_rgb(pixels.at(px, py), stripe(x, y), 0) ? 0 : 1;
            vec2 back = window_to_target(&target, {left + 0.5f, top + 0.5f});
            EXPECT_EQ(std::floor(back.x), x);
            EXPECT_EQ(std::floor(back.y), y);
        }
    EXPECT_EQ(misses, 0) << "window pixels that are not their target pixel's colour";
    vec2 corner = window_to_target(&target, {static_cast<float>(p.left), static_cast<float>(p.top)});
    EXPECT_EQ(corner.x, 0.0f);
    EXPECT_EQ(corner.y, 0.0f);
    vec2 in_bar = window_to_target(&target, {0.0f, 0.0f});
    EXPECT_TRUE(in_bar.x < 0 || in_bar.y < 0) << in_bar.x << ", " << in_bar.y;

    // The program's matrices and clear colour are as they were.
    GLint matrices = -1;
    glGetIntegeri_v(GL_UNIFORM_BUFFER_BINDING, 0, &matrices);
    EXPECT_EQ(static_cast<GLuint>(matrices), camera_buffer->ubo);
    GLfloat clear[4] = {};
    glGetFloatv(GL_COLOR_CLEAR_VALUE, clear);
    EXPECT_EQ(clear[0], 1.0f);
    EXPECT_EQ(blend_mode(), BLEND_ALPHA);
    destroy_render_target(&target);
}

INSTANTIATE_TEST_SUITE_P(Windows, GlPresent,
                         testing::Values(Present{800, 600, 25, 0, 75}, Present{100, 100, 3, 2, 23},
                                         Present{97, 37, 2, 16, 0}, Present{65, 100, 2, 0, 32},
                                         // A fit of 2.5 still takes 2.
                                         Present{80, 45, 2, 8, 4}),
                         [](const testing::TestParamInfo<Present>& info) {
                             return std::to_string(info.param.window_width) + "x" +
                                    std::to_string(info.param.window_height);
                         });

// After a resize and a swap but before the event poll that moves the
// viewport, the framebuffer is already larger: the target fills it, in
// whole pixels of the framebuffer, never scaled by a fraction for that
// frame, and the viewport is left for the poll to move.
TEST_F(GlDrawState, PresentFillsTheResizedFramebufferInWholePixelsBeforeTheResizeIsPolled)
{
    RenderTarget target = stripes_target();

    glfwSetWindowSize(gl_test_window(), 1000, 700);
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    int width = 0;
    int height = 0;
    while (std::chrono::steady_clock::now() < deadline) {
        glfwGetFramebufferSize(gl_test_window(), &width, &height);
        if (width == 1000 && height == 700) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_EQ(width, 1000);
    // Mesa's window-system buffer takes the window's size at a swap.
    glfwSwapBuffers(gl_test_window());
    ASSERT_EQ(current_viewport(), (Viewport{0, 0, 800, 600})) << "no event was polled";
    present_render_target(&target);
    EXPECT_EQ(current_viewport(), (Viewport{0, 0, 800, 600})) << "the viewport is not put back";
    Pixels pixels = read_pixels();
    ASSERT_EQ(pixels.height, 700);
    // 31 pixels a target pixel, (1000 - 992) / 2 = 4 from the left and
    // (700 - 558) / 2 = 71 from the top.
    EXPECT_EQ(stripe_misses(pixels, 4, 71, 31), 0) << "window pixels that are not their target pixel's colour";
    EXPECT_EQ(window_to_target(&target, {4.0f + 31.0f * 5.5f, 71.0f + 31.0f * 2.5f}).x, 5.5f);
    destroy_render_target(&target);
}

// A framebuffer-size callback of the program's own replaces the library's,
// and the viewport stays as it was when the window grows: the target is
// still presented over the whole framebuffer, where window_to_target says.
TEST_F(GlDrawState, PresentFillsTheWindowAfterTheProgramReplacedTheResizeCallback)
{
    RenderTarget target = stripes_target();

    static int calls = 0;
    calls = 0;
    GLFWframebuffersizefun library = glfwSetFramebufferSizeCallback(gl_test_window(), [](GLFWwindow*, int, int) { calls++; });
    glfwSetWindowSize(gl_test_window(), 1000, 700);
    bool resized = poll_events_until([] {
        int w = 0;
        int h = 0;
        glfwGetFramebufferSize(gl_test_window(), &w, &h);
        return w == 1000 && h == 700 && calls > 0;
    });
    glfwSetFramebufferSizeCallback(gl_test_window(), library);
    ASSERT_TRUE(resized);
    ASSERT_EQ(current_viewport(), (Viewport{0, 0, 800, 600})) << "the program's callback moved the viewport";
    // Mesa's window-system buffer takes the window's size at a swap.
    glfwSwapBuffers(gl_test_window());
    present_render_target(&target);
    Pixels pixels = read_pixels();
    ASSERT_EQ(pixels.width, 1000);
    EXPECT_EQ(stripe_misses(pixels, 4, 71, 31), 0) << "window pixels that are not their target pixel's colour";
    vec2 at = window_to_target(&target, {4.0f + 31.0f * 20.0f, 71.0f + 31.0f * 17.0f});
    EXPECT_EQ(at.x, 20.0f);
    EXPECT_EQ(at.y, 17.0f);
    destroy_render_target(&target);
}

// With the canvas set up, the target goes to the window through it, the
// same squares in the same places, and the textured batch is not used.
TEST_F(GlDrawState, PresentDrawsThroughTheCanvasWhenThereIsOne)
{
    start_stdout_capture();
    setup_canvas();
    stop_stdout_capture();
    Texture image = nearest_texels(2, 1, {RED, GREEN});
    RenderTarget target = quiet_render_target(2, 1);
    begin_render_target(&target);
    canvas_sprite(image, {0, 0, 1, 1}, {1, 0.5f}, {2, 1}, OPAQUE);
    end_render_target();
    present_render_target(&target);
    Pixels pixels = read_pixels();
    // 400 pixels a target pixel: 800 x 400 from row 100.
    expect_area(pixels, 0, 100, 400, 500, RED, 0, "the target's left pixel");
    expect_area(pixels, 400, 100, 800, 500, GREEN, 0, "the target's right pixel");
    expect_area(pixels, 0, 0, 800, 100, BLACK, 0, "top bar");
    EXPECT_EQ(texture_quad_batch->stats.draw_calls, 0u);
    destroy_render_target(&target);
}

// A window smaller than the target: scaled down to fit, centred, bars
// where it does not fill the window.
TEST_F(GlDrawState, PresentScalesDownToFitAWindowSmallerThanTheTarget)
{
    RenderTarget target = quiet_render_target(1000, 500);
    begin_render_target(&target);
    clear_to(0, 1, 0, 1);
    end_render_target();
    present_render_target(&target);
    Pixels pixels = read_pixels();
    // 0.8 pixels a target pixel: 800 x 400 from row 100.
    expect_area(pixels, 0, 100, 800, 500, GREEN, 0, "the target");
    expect_area(pixels, 0, 0, 800, 100, BLACK, 0, "top bar");
    expect_area(pixels, 0, 500, 800, 600, BLACK, 0, "bottom bar");
    vec2 middle = window_to_target(&target, {400, 300});
    EXPECT_FLOAT_EQ(middle.x, 500.0f);
    EXPECT_FLOAT_EQ(middle.y, 250.0f);
    destroy_render_target(&target);
}

}  // namespace
