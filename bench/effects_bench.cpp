// What effects cost on the real OpenGL (Mesa's llvmpipe under the private
// Xvfb that scripts/run-bench starts): 10,000 sprites of one atlas through
// an effect that returns texel * tint beside the same sprites in the
// canvas's own shading; a frame whose effect uniform changes 100 times
// beside the same frame setting the value it holds; and, for scale, the
// same frame switching the blend mode 100 times. Each iteration times both
// frames of a pair back to back (clear, draws, flush, glFinish), so that
// the machine's load falls on both; the counters are the medians of the
// iterations' ratios and times.
#include <cstdio>
#include <random>
#include <vector>

#include <benchmark/benchmark.h>
#include <glad/gl.h>

#include "batch.hpp"
#include "frame_pairs.hpp"
#include "canvas.hpp"
#include "draw_state.hpp"
#include "effects.hpp"
#include "frame.hpp"
#include "init.hpp"
#include "log.hpp"
#include "release.hpp"
#include "textures.hpp"

namespace {

constexpr int WIDTH = 800;
constexpr int HEIGHT = 600;
constexpr int SPRITES = 10000;
constexpr int SMALL_QUADS = 2000;
constexpr int CHANGES = 100;
constexpr vec4 WHITE = {1.0f, 1.0f, 1.0f, 1.0f};

const char* const TEXEL_TIMES_TINT = R"(
vec4 effect(vec4 texel, vec4 tint, vec2 uv, vec2 surface_pos) { return texel * tint; }
)";

const char* const TINTED = R"(
uniform float amount;
vec4 effect(vec4 texel, vec4 tint, vec2 uv, vec2 surface_pos) { return texel * tint * vec4(vec3(amount), 1.0); }
)";

Window window = nullptr;
Texture atlas = 0;
Effect* plain = nullptr;
Effect* tinted = nullptr;
std::vector<vec2> positions;

Effect* must_build(const char* name, const char* glsl)
{
    char error[1024];
    Effect* e = create_effect(name, glsl, error, sizeof error);
    if (e == nullptr) {
        fprintf(stderr, "%s: %s\n", name, error);
        exit(1);
    }
    return e;
}

void set_up()
{
    window = create_window(WIDTH, HEIGHT, "vostrel-bench-effects");
    set_vsync(false);
    set_log_quiet(true);
    setup_canvas();
    window_open(window);  // the library's matrices for the window
    atlas = load_texture("assets/cat.png");
    plain = must_build("texel * tint", TEXEL_TIMES_TINT);
    tinted = must_build("tinted", TINTED);
    set_log_quiet(false);
    std::mt19937 rng(7);
    std::uniform_real_distribution<float> x(8.0f, 792.0f), y(8.0f, 592.0f);
    for (int i = 0; i < SPRITES; i++) positions.push_back({x(rng), y(rng)});
}

// 10,000 16 x 16 sprites of one texture: one draw.
void sprites(Effect* e)
{
    set_effect(e);
    for (vec2 p : positions) canvas_sprite(atlas, {0, 0, 1, 1}, p, {16.0f, 16.0f}, WHITE);
}

enum Change { VALUE, SAME_VALUE, BLEND };

// 2,000 small quads through the tinted effect in 100 runs of 20; between
// runs its value alternates, is set to what it holds, or the blend mode
// alternates.
void small_quads(Change change)
{
    set_effect(tinted);
    set_effect_float(tinted, "amount", 1.0f);
    for (int run = 0; run < CHANGES; run++) {
        if (change == VALUE) set_effect_float(tinted, "amount", run % 2 == 0 ? 0.5f : 1.0f);
        if (change == SAME_VALUE) set_effect_float(tinted, "amount", 1.0f);
        if (change == BLEND) set_blend_mode(run % 2 == 0 ? BLEND_ADDITIVE : BLEND_ALPHA);
        for (int i = run * (SMALL_QUADS / CHANGES); i < (run + 1) * (SMALL_QUADS / CHANGES); i++)
            canvas_sprite(atlas, {0, 0, 1, 1}, positions[i], {16.0f, 16.0f}, WHITE);
    }
    set_blend_mode(BLEND_ALPHA);
}

void black_frame()
{
    clear_surface({0.0f, 0.0f, 0.0f, 1.0f});
}

void canvas_own_shading()
{
    set_effect(nullptr);
}

void register_all()
{
    const FrameEdges edges = {black_frame, canvas_own_shading};
    register_frame_pair("effects/texel_times_tint_vs_own/10000_sprites",
                        {[] { sprites(plain); }, [] { sprites(nullptr); }}, edges);
    register_frame_pair("effects/value_changes_100_vs_same_value",
                        {[] { small_quads(VALUE); }, [] { small_quads(SAME_VALUE); }}, edges);
    register_frame_pair("effects/blend_switches_100_vs_same_value",
                        {[] { small_quads(BLEND); }, [] { small_quads(SAME_VALUE); }}, edges);
}

}  // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    set_up();
    register_all();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    release_renderer();
    destroy_window(window);
    return 0;
}
