// Effects as llvmpipe draws them: each form of the canvas's shader around
// the program's function, its uniforms set between quads, its own textures
// beside the draw's, the presented frame, the surface's pixels and the
// canvas's own shading again afterwards.
#include <cmath>
#include <iterator>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <glad/gl.h>

#include "batch.hpp"
#include "canvas.hpp"
#include "draw_state.hpp"
#include "effects.hpp"
#include "frame.hpp"
#include "textures.hpp"
#include "xvfb_gl.hpp"

namespace {

constexpr vec4 WHOLE = {0, 0, 1, 1};

// Turns the channels: what was red shows blue, green red, blue green.
const char* const TURN_CHANNELS = R"(
vec4 effect(vec4 texel, vec4 tint, vec2 uv, vec2 surface_pos)
{
    vec4 c = texel * tint;
    return vec4(c.gbr, c.a);
}
)";

Rgba turned(Rgba c)
{
    return {c.g, c.b, c.r, c.a};
}

class GlEffects : public GlCanvasTest {
protected:
    // An effect from glsl that must build; its log line kept out of the output.
    Effect* make(const char* glsl)
    {
        char error[1024] = {};
        start_stdout_capture();
        Effect* e = create_effect("test", glsl, error, sizeof error);
        stop_stdout_capture();
        EXPECT_NE(e, nullptr) << error;
        return e;
    }

    const CanvasBatchData* data() const { return static_cast<const CanvasBatchData*>(canvas_batch->data); }
};

// Distinct colours for n textures of one texel each.
std::vector<Rgba> distinct_colours(int n)
{
    std::vector<Rgba> colours;
    for (int i = 0; i < n; i++)
        colours.push_back({static_cast<uint8_t>(i * 7), static_cast<uint8_t>(255 - i * 5),
                           static_cast<uint8_t>((i * 37) % 256), 255});
    return colours;
}

// A 20 x 20 square for sprite i, in rows of 11.
vec2 square_centre(int i)
{
    return {20.0f + 40.0f * static_cast<float>(i % 11), 20.0f + 40.0f * static_cast<float>(i / 11)};
}

}  // namespace

// One texture (the one-unit form), 33 textures (the general form, over two
// draws) and a rectangle (the form that samples nothing): each shows the
// effect's colours, each texture's own.
TEST_F(GlEffects, EveryFormShadesThroughTheEffect)
{
    Effect* e = make(TURN_CHANNELS);
    ASSERT_NE(e, nullptr);
    set_effect(e);

    Texture red = nearest_texels(1, 1, {RED});
    canvas_sprite(red, WHOLE, {50, 50}, {40, 40}, OPAQUE);
    EXPECT_EQ(canvas_batch->shader, e->one_unit_program) << "one texture so far: the one-unit form";
    Pixels one = end_frame();
    expect_area(one, 32, 32, 68, 68, BLUE, 0, "a red sprite through the effect, one texture");

    glClear(GL_COLOR_BUFFER_BIT);
    canvas_rect({50, 50}, {40, 40}, {0, 1, 0, 1});
    EXPECT_EQ(canvas_batch->shader, e->colour_program) << "the white texture alone: the colour form";
    Pixels rect = end_frame();
    expect_area(rect, 32, 32, 68, 68, RED, 0, "a green rectangle through the effect");

    glClear(GL_COLOR_BUFFER_BIT);
    const std::vector<Rgba> colours = distinct_colours(33);
    std::vector<Texture> textures;
    for (const Rgba& c : colours) textures.push_back(nearest_texels(1, 1, {c}));
    canvas_batch->stats = {};
    for (int i = 0; i < 33; i++) canvas_sprite(textures[i], WHOLE, square_centre(i), {20, 20}, OPAQUE);
    EXPECT_EQ(canvas_batch->stats.draw_calls, 1u) << "32 units a draw, the 33rd texture waiting in a second";
    Pixels many = end_frame();
    for (int i = 0; i < 33; i++) {
        const vec2 c = square_centre(i);
        const int x = static_cast<int>(c.x), y = static_cast<int>(c.y);
        expect_area(many, x - 9, y - 9, x + 9, y + 9, turned(colours[i]), 1,
                    "sprite " + std::to_string(i) + " of 33 through the effect");
    }
}

// Each setter reaches its uniform, and a value changed between two quads
// shades each with its own: the quads before the change are drawn first.
TEST_F(GlEffects, AValueChangedBetweenQuadsShadesEachWithItsOwn)
{
    Effect* e = make(R"(
uniform int mode;
uniform float f;
uniform vec2 v2;
uniform vec4 v4;
uniform mat4 m;
uniform bool flag;

vec4 effect(vec4 texel, vec4 tint, vec2 uv, vec2 surface_pos)
{
    if (mode == 0) return vec4(f, 0.0, 0.0, 1.0);
    if (mode == 1) return vec4(v2, 0.0, 1.0);
    if (mode == 2) return v4;
    if (mode == 3) return m * vec4(0.0, 0.0, 0.0, 1.0);
    return flag ? vec4(0.0, 0.0, 1.0, 1.0) : vec4(1.0, 1.0, 0.0, 1.0);
}
)");
    ASSERT_NE(e, nullptr);
    set_effect(e);
    canvas_batch->stats = {};
    // Quad k at x = 40 + 80 k, drawn after the values of row k are set.
    struct Step {
        void (*set)(Effect*);
        Rgba expected;
    };
    const Step steps[] = {
        {[](Effect* x) { set_effect_int(x, "mode", 0), set_effect_float(x, "f", 1.0f); }, RED},
        {[](Effect* x) { set_effect_float(x, "f", 0.0f); }, BLACK},
        {[](Effect* x) { set_effect_int(x, "mode", 1), set_effect_vec2(x, "v2", {0.0f, 1.0f}); }, GREEN},
        {[](Effect* x) { set_effect_int(x, "mode", 2), set_effect_vec4(x, "v4", {0.0f, 0.0f, 1.0f, 1.0f}); }, BLUE},
        {[](Effect* x) { set_effect_int(x, "mode", 3), set_effect_mat4(x, "m", mat4Translate(1.0f, 0.0f, 1.0f)); },
         {255, 0, 255, 255}},
        {[](Effect* x) { set_effect_int(x, "mode", 4), set_effect_int(x, "flag", 1); }, BLUE},
        {[](Effect* x) { set_effect_int(x, "flag", 0); }, {255, 255, 0, 255}},
    };
    const int count = static_cast<int>(std::size(steps));
    for (int k = 0; k < count; k++) {
        steps[k].set(e);
        canvas_rect({40.0f + 80.0f * static_cast<float>(k), 100.0f}, {40, 40}, {1, 1, 1, 1});
    }
    // Setting the value a uniform holds draws nothing.
    set_effect_int(e, "flag", 0);
    EXPECT_EQ(canvas_batch->stats.draw_calls, static_cast<uint32_t>(count - 1))
        << "a draw for each set of values but the last, which waits";
    Pixels pixels = end_frame();
    for (int k = 0; k < count; k++) {
        const int x = 40 + 80 * k;
        expect_area(pixels, x - 18, 82, x + 18, 118, steps[k].expected, 1, "quad " + std::to_string(k));
    }
}

// A lookup texture read by the effect beside 33 textures of the draws' own:
// each sprite keeps its texture's red and green, the blue from the lookup.
TEST_F(GlEffects, AnExtraTextureIsReadBesideTheDrawsOwn)
{
    Effect* e = make(R"(
uniform sampler2D lookup;

vec4 effect(vec4 texel, vec4 tint, vec2 uv, vec2 surface_pos)
{
    return vec4(texel.rg, texture(lookup, vec2(0.75, 0.5)).b, 1.0);
}
)");
    ASSERT_NE(e, nullptr);
    ASSERT_EQ(e->samplers.size, 1u);
    EXPECT_LT(e->max_units, data()->own.max_units) << "the general form leaves the lookup's sampler room";
    Texture lookup = nearest_texels(2, 1, {{0, 0, 0, 255}, {0, 0, 200, 255}});
    set_effect_texture(e, "lookup", lookup);
    set_effect(e);
    const std::vector<Rgba> colours = distinct_colours(33);
    std::vector<Texture> textures;
    for (const Rgba& c : colours) textures.push_back(nearest_texels(1, 1, {c}));
    for (int i = 0; i < 33; i++) canvas_sprite(textures[i], WHOLE, square_centre(i), {20, 20}, OPAQUE);
    canvas_rect({400, 500}, {40, 40}, {1, 1, 1, 1});
    Pixels pixels = end_frame();
    for (int i = 0; i < 33; i++) {
        const vec2 c = square_centre(i);
        const int x = static_cast<int>(c.x), y = static_cast<int>(c.y);
        const Rgba expected = {colours[i].r, colours[i].g, 200, 255};
        expect_area(pixels, x - 9, y - 9, x + 9, y + 9, expected, 1, "sprite " + std::to_string(i) + " of 33");
    }
    expect_area(pixels, 382, 482, 418, 518, {255, 255, 200, 255}, 1, "a rectangle, which samples nothing of its own");

    // Another lookup between two quads: each reads its own.
    glClear(GL_COLOR_BUFFER_BIT);
    Texture other = nearest_texels(2, 1, {{0, 0, 0, 255}, {0, 0, 50, 255}});
    canvas_sprite(textures[0], WHOLE, {50, 50}, {40, 40}, OPAQUE);
    set_effect_texture(e, "lookup", other);
    canvas_sprite(textures[0], WHOLE, {150, 50}, {40, 40}, OPAQUE);
    Pixels two = end_frame();
    expect_area(two, 32, 32, 68, 68, {colours[0].r, colours[0].g, 200, 255}, 1, "before the lookup changed");
    expect_area(two, 132, 32, 168, 68, {colours[0].r, colours[0].g, 50, 255}, 1, "after it changed");
}

// In the window surface_pos is in its pixels, y down; in a render target
// in the target's, y down as well; vostrel_surface_size is the surface's.
TEST_F(GlEffects, SurfacePosIsInTheSurfacesPixelsYDown)
{
    Effect* e = make(R"(
vec4 effect(vec4 texel, vec4 tint, vec2 uv, vec2 surface_pos)
{
    return vec4(floor(surface_pos) / 255.0, vostrel_surface_size.x / 1000.0, 1.0);
}
)");
    ASSERT_NE(e, nullptr);
    set_effect(e);
    canvas_rect({400, 300}, {800, 600}, {1, 1, 1, 1});
    Pixels pixels = end_frame();
    for (int y : {0, 10, 200}) {
        for (int x : {0, 30, 100}) {
            const Rgba expected = {static_cast<uint8_t>(x), static_cast<uint8_t>(y), 204, 255};  // 800 / 1000
            EXPECT_TRUE(near_rgb(pixels.at(x, y), expected, 1)) << "window pixel " << x << ", " << y << ": "
                                                                 << pixels.at(x, y) << " not " << expected;
        }
    }

    RenderTarget target = quiet_render_target(64, 32);
    begin_render_target(&target);
    canvas_rect({32, 16}, {64, 32}, {1, 1, 1, 1});
    end_render_target();
    flush();
    std::vector<Rgba> texels(64 * 32);
    glGetTextureImage(target.texture, 0, GL_RGBA, GL_UNSIGNED_BYTE, static_cast<GLsizei>(texels.size() * 4),
                      texels.data());
    for (int y : {0, 5, 31}) {
        for (int x : {0, 7, 63}) {
            const Rgba expected = {static_cast<uint8_t>(x), static_cast<uint8_t>(y), 16, 255};  // 64 / 1000
            const Rgba actual = texels[static_cast<size_t>(y) * 64 + x];
            EXPECT_TRUE(near_rgb(actual, expected, 1))
                << "target pixel " << x << ", " << y << " from the top: " << actual << " not " << expected;
        }
    }
    destroy_render_target(&target);
}

// vostrel_time is the windowing library's clock at the draw.
TEST_F(GlEffects, TimeIsTheClockAtTheDraw)
{
    Effect* e = make(R"(
uniform float earliest;
uniform float latest;

vec4 effect(vec4 texel, vec4 tint, vec2 uv, vec2 surface_pos)
{
    bool within = vostrel_time >= earliest && vostrel_time <= latest;
    return within ? vec4(0.0, 1.0, 0.0, 1.0) : vec4(1.0, 0.0, 0.0, 1.0);
}
)");
    ASSERT_NE(e, nullptr);
    set_effect(e);
    set_effect_float(e, "earliest", static_cast<float>(elapsed_time()));
    set_effect_float(e, "latest", static_cast<float>(elapsed_time() + 1.0));
    canvas_rect({50, 50}, {40, 40}, {1, 1, 1, 1});
    Pixels pixels = end_frame();
    expect_area(pixels, 32, 32, 68, 68, GREEN, 0, "a draw made within the second after the clock was read");
}

// Under an effect the presented frame is shaded with it: uv over the
// target, surface_pos in the window's pixels. The 100 x 50 target shows 8
// window pixels to each of its own, from row 100 of the window.
TEST_F(GlEffects, APresentedTargetIsShadedWithUvOverTheTarget)
{
    Effect* e = make(R"(
vec4 effect(vec4 texel, vec4 tint, vec2 uv, vec2 surface_pos)
{
    return vec4(uv, surface_pos.y / vostrel_surface_size.y, 1.0) * texel;
}
)");
    ASSERT_NE(e, nullptr);
    RenderTarget target = quiet_render_target(100, 50);
    begin_render_target(&target);
    clear_surface({1, 1, 1, 1});
    canvas_rect({75, 25}, {50, 50}, {0, 1, 1, 1});  // the right half cyan: no red
    end_render_target();
    set_effect(e);
    present_render_target(&target);
    set_effect(nullptr);
    Pixels pixels = end_frame();
    struct Probe {
        int x, y;
    };
    for (Probe p : {Probe{4, 104}, Probe{396, 300}, Probe{100, 496}}) {
        const float u = (static_cast<float>(p.x) + 0.5f) / 800.0f;
        const float v = (static_cast<float>(p.y) - 100.0f + 0.5f) / 400.0f;
        const float b = (static_cast<float>(p.y) + 0.5f) / 600.0f;
        const Rgba expected = {static_cast<uint8_t>(std::lround(u * 255)), static_cast<uint8_t>(std::lround(v * 255)),
                               static_cast<uint8_t>(std::lround(b * 255)), 255};
        EXPECT_TRUE(near_rgb(pixels.at(p.x, p.y), expected, 2))
            << "window pixel " << p.x << ", " << p.y << ": " << pixels.at(p.x, p.y) << " not " << expected;
    }
    EXPECT_EQ(pixels.at(600, 300).r, 0) << "the right half holds no red, through the effect too";
    expect_area(pixels, 0, 0, 800, 100, BLACK, 0, "the bar above, cleared by the present, not shaded");
    destroy_render_target(&target);
}

// set_effect(nullptr) draws the quads waiting under the effect, and the
// next ones with the canvas's own shading, in the canvas's own programs.
TEST_F(GlEffects, SwitchingBackDrawsWithTheCanvasesOwnShading)
{
    Effect* e = make(TURN_CHANNELS);
    ASSERT_NE(e, nullptr);
    Texture red = nearest_texels(1, 1, {RED});
    Texture green = nearest_texels(1, 1, {GREEN});
    set_effect(e);
    EXPECT_EQ(current_effect(), e);
    canvas_sprite(red, WHOLE, {50, 50}, {40, 40}, OPAQUE);
    set_effect(nullptr);
    EXPECT_EQ(current_effect(), nullptr);
    canvas_sprite(red, WHOLE, {150, 50}, {40, 40}, OPAQUE);
    canvas_sprite(green, WHOLE, {250, 50}, {40, 40}, OPAQUE);
    canvas_rect({350, 50}, {40, 40}, {0, 0, 1, 1});
    Pixels pixels = end_frame();
    expect_area(pixels, 32, 32, 68, 68, BLUE, 0, "the sprite submitted under the effect");
    expect_area(pixels, 132, 32, 168, 68, RED, 0, "a sprite after it");
    expect_area(pixels, 232, 32, 268, 68, GREEN, 0, "a second texture after it");
    expect_area(pixels, 332, 32, 368, 68, BLUE, 0, "a rectangle after it");
    EXPECT_EQ(canvas_batch->shader, data()->own.program);
    EXPECT_EQ(data()->max_units, data()->own.max_units);
}

// destroy_effect draws the quads waiting for it first; the canvas's own
// shading is current again.
TEST_F(GlEffects, DestroyingTheCurrentEffectDrawsItsQuadsFirst)
{
    Effect* e = make(TURN_CHANNELS);
    ASSERT_NE(e, nullptr);
    set_effect(e);
    canvas_rect({50, 50}, {40, 40}, {1, 0, 0, 1});
    start_stdout_capture();
    destroy_effect(e);
    const std::string out = stop_stdout_capture();
    EXPECT_EQ(out, "") << "no line, as for a texture";
    EXPECT_EQ(current_effect(), nullptr);
    canvas_rect({150, 50}, {40, 40}, {1, 0, 0, 1});
    Pixels pixels = end_frame();
    expect_area(pixels, 32, 32, 68, 68, BLUE, 0, "the rectangle submitted under the effect");
    expect_area(pixels, 132, 32, 168, 68, RED, 0, "the one after");
}

// A reload that builds replaces the program and keeps the values set by
// name; one that does not keeps the old program and its pixels.
TEST_F(GlEffects, AReloadKeepsTheOldProgramWhenTheNewTextFails)
{
    Effect* e = make(R"(
uniform vec4 colour;
vec4 effect(vec4 texel, vec4 tint, vec2 uv, vec2 surface_pos) { return colour; }
)");
    ASSERT_NE(e, nullptr);
    set_effect(e);
    set_effect_vec4(e, "colour", {1, 0, 0, 1});
    canvas_rect({50, 50}, {40, 40}, {1, 1, 1, 1});

    char error[1024] = {};
    start_stdout_capture();
    const bool broken = reload_effect(e, "vec4 effect(vec4 texel, vec4 tint, vec2 uv, vec2 surface_pos)\n{ return nope; }\n",
                                      error, sizeof error);
    const std::string failed = stop_stdout_capture();
    EXPECT_FALSE(broken);
    EXPECT_NE(std::string(error).find("0:2("), std::string::npos) << "the log names line 2 of the text: " << error;
    EXPECT_EQ(failed.rfind("[Effect 1, test] Failed to compile, kept the previous program: 0:2(", 0), 0u) << failed;
    canvas_rect({150, 50}, {40, 40}, {1, 1, 1, 1});

    start_stdout_capture();
    const bool built = reload_effect(e, R"(
uniform vec4 colour;
vec4 effect(vec4 texel, vec4 tint, vec2 uv, vec2 surface_pos) { return colour.bgra; }
)", error, sizeof error);
    const std::string compiled = stop_stdout_capture();
    EXPECT_TRUE(built) << error;
    EXPECT_STREQ(error, "");
    EXPECT_EQ(compiled, "[Effect 1, test] Compiled successfully\n");
    canvas_rect({250, 50}, {40, 40}, {1, 1, 1, 1});
    set_effect_vec4(e, "colour", {0, 1, 0, 1});
    canvas_rect({350, 50}, {40, 40}, {1, 1, 1, 1});
    Pixels pixels = end_frame();
    expect_area(pixels, 32, 32, 68, 68, RED, 0, "before the reloads");
    expect_area(pixels, 132, 32, 168, 68, RED, 0, "after the failed reload: the old program");
    expect_area(pixels, 232, 32, 268, 68, BLUE, 0, "after the reload: the new program, the value carried over");
    expect_area(pixels, 332, 32, 368, 68, GREEN, 0, "a value set after the reload");
}

// An effect's own texture reloaded from a file of another size: the effect
// reads the new pixels, from the object the name's pixels moved to.
TEST_F(GlEffects, AnEffectsTextureReloadedToAnotherSizeReadsItsNewPixels)
{
    Effect* e = make(R"(
uniform sampler2D lookup;

vec4 effect(vec4 texel, vec4 tint, vec2 uv, vec2 surface_pos)
{
    return vec4(texel.rg, texture(lookup, vec2(0.9, 0.5)).b, 1.0);
}
)");
    ASSERT_NE(e, nullptr);
    TempDir dir;
    const std::string first = dir.path + "/first.png", second = dir.path + "/second.png";
    write_png(first, 2, 1, {{0, 0, 0, 255}, {0, 0, 200, 255}});
    write_png(second, 4, 1, {{0, 0, 0, 255}, {0, 0, 0, 255}, {0, 0, 0, 255}, {0, 0, 90, 255}});
    start_stdout_capture();
    Texture lookup = load_texture(first.c_str());
    stop_stdout_capture();
    set_texture_filter(lookup, TEXTURE_FILTER_NEAREST);
    set_effect_texture(e, "lookup", lookup);
    set_effect(e);
    Texture red = nearest_texels(1, 1, {RED});
    canvas_sprite(red, WHOLE, {50, 50}, {40, 40}, OPAQUE);
    char error[128] = {};
    start_stdout_capture();
    const bool reloaded = reload_texture(lookup, second.c_str(), error, sizeof error);
    stop_stdout_capture();
    ASSERT_TRUE(reloaded) << error;
    canvas_sprite(red, WHOLE, {150, 50}, {40, 40}, OPAQUE);
    Pixels pixels = end_frame();
    expect_area(pixels, 32, 32, 68, 68, {255, 0, 200, 255}, 1, "drawn before the reload");
    expect_area(pixels, 132, 32, 168, 68, {255, 0, 90, 255}, 1, "drawn after the reload to 4 x 1");
}
