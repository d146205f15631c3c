// What the draw state costs on the real OpenGL (Mesa's llvmpipe under the
// private Xvfb that scripts/run-bench starts): a frame that switches the
// blend mode 100 times beside the same frame without switches, and a frame
// drawn into a render target and presented beside the same frame drawn
// directly, and a frame of 10,000 canvas sprites under a 2D camera that
// turns and zooms from frame to frame beside the same frame without one.
// Each iteration times both frames of a pair back to back
// (clear, draws, flush, glFinish), so that the machine's load falls on both;
// the counters are the medians of the iterations' ratios and times.
#include <cmath>
#include <random>
#include <vector>

#include <benchmark/benchmark.h>
#include <glad/gl.h>

#include "batch.hpp"
#include "frame_pairs.hpp"
#include "camera.hpp"
#include "camera_2d.hpp"
#include "canvas.hpp"
#include "draw_state.hpp"
#include "init.hpp"
#include "textures.hpp"
#include "uniform_buffer.hpp"

namespace {

constexpr int WIDTH = 800;
constexpr int HEIGHT = 600;
constexpr int SMALL_QUADS = 2000;
constexpr int SWITCHES = 100;
constexpr int DEMO_QUADS = 32;
constexpr vec4 WHITE = {1.0f, 1.0f, 1.0f, 1.0f};
constexpr vec4 GLOW = {1.0f, 0.8f, 0.4f, 0.5f};

Window window = nullptr;
Camera* camera = nullptr;
UniformBuffer* camera_buffer = nullptr;
Texture cat = 0;
RenderTarget target = {};
std::vector<vec2> small_positions;
std::vector<vec2> demo_positions;

// The camera's sprites lie evenly over a square of the world, centred on
// the window's centre, larger than any view of the camera below: zooming
// in shows fewer of them, each larger, so every frame fills about the same
// pixels as the frame without the camera, and only the matrices differ.
constexpr int CAMERA_SPRITES = 10000;
constexpr float WORLD_HALF = 600.0f;
std::vector<vec2> world_positions;
int camera_frame = 0;

void set_up()
{
    window = create_window(WIDTH, HEIGHT, "vostrel-bench-state");
    glfwSwapInterval(0);
    setup_textures();
    setup_canvas();
    camera = create_camera({0.0f, 0.0f});
    camera_buffer = create_uniform_buffer(sizeof(CameraMatrices));
    cat = load_texture("assets/cat.png");
    target = create_render_target(WIDTH, HEIGHT);
    update_camera(camera, window);
    set_uniform_data(camera_buffer, camera->m);

    std::mt19937 rng(7);
    std::uniform_real_distribution<float> x(8.0f, 792.0f), y(8.0f, 592.0f);
    for (int i = 0; i < SMALL_QUADS; i++) small_positions.push_back({x(rng), y(rng)});
    std::uniform_real_distribution<float> world(-WORLD_HALF, WORLD_HALF);
    for (int i = 0; i < CAMERA_SPRITES; i++) world_positions.push_back({WIDTH / 2 + world(rng), HEIGHT / 2 + world(rng)});
    for (int i = 0; i < DEMO_QUADS; i++) {
        float px = static_cast<float>(rand() % 600);
        float py = static_cast<float>(rand() % 600);
        demo_positions.push_back({px, py});
    }
}

void clear()
{
    glClearColor(0.0f, 0.0f, 0.0f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
}

// 2,000 small quads in 100 runs of 20; between runs the mode alternates
// between additive and alpha, or stays.
void small_quads(bool switching)
{
    for (int run = 0; run < SWITCHES; run++) {
        if (switching) set_blend_mode(run % 2 == 0 ? BLEND_ADDITIVE : BLEND_ALPHA);
        for (int i = run * (SMALL_QUADS / SWITCHES); i < (run + 1) * (SMALL_QUADS / SWITCHES); i++)
            draw_texture(cat, small_positions[i], {16.0f, 16.0f}, GLOW);
    }
    set_blend_mode(BLEND_ALPHA);
}

void demo_quads()
{
    for (vec2 p : demo_positions) draw_texture(cat, p, {500.0f, 500.0f}, WHITE);
}

void world_sprites()
{
    for (vec2 p : world_positions) canvas_sprite(cat, {0.0f, 0.0f, 1.0f, 1.0f}, p, {16.0f, 16.0f}, WHITE);
}

// A turn and a zoom of its own every frame. The zoom goes round a cycle of
// seven frames, short beside a repetition, over which the sprites in view
// (as many as 1 / zoom^2) average those of the frame without the camera;
// from 0.88 to 1.2, the window's corners stay inside the sprites' square at
// any angle.
void world_sprites_under_camera()
{
    const float t = static_cast<float>(camera_frame++);
    const vec2 centre = {WIDTH / 2.0f, HEIGHT / 2.0f};
    const float zoom = 1.0f / std::sqrt(1.0f + 0.3f * std::sin(0.9f * t));
    set_camera_2d({centre, centre, 0.37f * t, zoom, false});
    world_sprites();
    clear_camera_2d();
}

// The frame's draws into the target, then the target to the window.
void through_target(void (*draw)())
{
    begin_render_target(&target);
    glClearColor(0.0f, 0.0f, 0.0f, 0.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    draw();
    end_render_target();
    present_render_target(&target);
}

void register_all()
{
    const FrameEdges edges = {clear, nullptr};
    register_frame_pair("state/blend_switches_100_vs_none", {[] { small_quads(true); }, [] { small_quads(false); }},
                        edges);
    register_frame_pair("state/camera_2d_vs_none/canvas_sprites_10000",
                        {[] { world_sprites_under_camera(); }, [] { world_sprites(); }}, edges);
    register_frame_pair("state/target_vs_direct/demo_scene", {[] { through_target(demo_quads); }, [] { demo_quads(); }},
                        edges);
    register_frame_pair("state/target_vs_direct/small_quads",
                        {[] { through_target([] { small_quads(false); }); }, [] { small_quads(false); }}, edges);
}

}  // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    set_up();
    register_all();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    destroy_render_target(&target);
    glfwDestroyWindow(window);
    glfwTerminate();
    return 0;
}
