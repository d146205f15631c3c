// The canvas against the physical limit on the real OpenGL (Mesa's llvmpipe
// under the private Xvfb that scripts/run-bench starts). The floor draws the
// very pixels of each scene with four vertices a quad, one static index
// buffer and 20-byte vertices (position, RGBA8 colour, texture coordinate):
// one upload and one glDrawElements a frame, through a program that samples
// one texture, or none for coloured scenes. Ours and the floor run frame by
// frame in turns within each round; a round's ratio is the ratio of its
// medians, and the figures are the median of the rounds' ratios with their
// range. Then the moving-sprites curve with the sprites crossing the
// window's edges, and the CPU cost of a canvas quad against memcpy of its
// bytes into the canvas's storage.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include <glad/gl.h>

#include "batch.hpp"
#include "bench_textures.hpp"
#include "camera.hpp"
#include "canvas.hpp"
#include "canvas_internal.hpp"
#include "init.hpp"
#include "shaders.hpp"
#include "textures.hpp"
#include "uniform_buffer.hpp"

namespace {

constexpr int WIDTH = 800, HEIGHT = 600;
constexpr vec4 WHITE = {1.0f, 1.0f, 1.0f, 1.0f};
constexpr vec4 WHOLE = {0.0f, 0.0f, 1.0f, 1.0f};
constexpr double FRAME_BUDGET_MS = 1000.0 / 60.0;

int rounds = 10;          // VOSTREL_BENCH_ROUNDS
int frames_per_round = 8;  // pairs of frames, ours and the floor's

Window window = nullptr;
Texture sprite_texture = 0;

// The floor's vertex: 20 bytes.
struct FloorVertex {
    vec2 position;
    uint32_t color;
    vec2 uv;
};
static_assert(sizeof(FloorVertex) == 20, "the floor's vertex is 20 bytes");

const char* const FLOOR_VERTEX_TEXT = R"(#version 460 core
layout(location = 0) in vec2 Position;
layout(location = 1) in vec4 Tint;
layout(location = 2) in vec2 TexCoord;
layout(std140, binding = 0) uniform CameraBlock {
    mat4 view;
    mat4 projection;
};
out vec4 v_tint;
out vec2 v_texcoord;
void main()
{
    v_tint = Tint;
    v_texcoord = TexCoord;
    gl_Position = projection * view * vec4(Position, 0.0, 1.0);
}
)";

const char* const FLOOR_SAMPLED_TEXT = R"(#version 460 core
in vec4 v_tint;
in vec2 v_texcoord;
out vec4 frag_color;
layout(binding = 0) uniform sampler2D u_texture;
void main()
{
    frag_color = textureLod(u_texture, v_texcoord, 0.0) * v_tint;
}
)";

const char* const FLOOR_COLOUR_TEXT = R"(#version 460 core
in vec4 v_tint;
in vec2 v_texcoord;
out vec4 frag_color;
void main()
{
    frag_color = v_tint;
}
)";

GLuint floor_sampled = 0, floor_colour = 0;

// A floor: its buffers, made once for the most quads it draws.
struct Floor {
    GLuint vao, vbo, ibo;
    GLenum index_type;
    uint32_t max_quads;
};

Floor make_floor(uint32_t max_quads)
{
    Floor floor = {};
    floor.max_quads = max_quads;
    const uint32_t vertices = max_quads * 4;
    floor.index_type = vertices <= 65536 ? GL_UNSIGNED_SHORT : GL_UNSIGNED_INT;
    glCreateBuffers(1, &floor.vbo);
    glNamedBufferStorage(floor.vbo, static_cast<GLsizeiptr>(vertices * sizeof(FloorVertex)), nullptr,
                         GL_DYNAMIC_STORAGE_BIT);
    std::vector<uint32_t> wide;
    std::vector<uint16_t> narrow;
    for (uint32_t q = 0; q < max_quads; q++)
        for (uint32_t corner : {0u, 1u, 2u, 0u, 2u, 3u}) {
            wide.push_back(4 * q + corner);
            narrow.push_back(static_cast<uint16_t>(4 * q + corner));
        }
    glCreateBuffers(1, &floor.ibo);
    if (floor.index_type == GL_UNSIGNED_SHORT)
        glNamedBufferStorage(floor.ibo, static_cast<GLsizeiptr>(narrow.size() * 2), narrow.data(), 0);
    else
        glNamedBufferStorage(floor.ibo, static_cast<GLsizeiptr>(wide.size() * 4), wide.data(), 0);
    glCreateVertexArrays(1, &floor.vao);
    glVertexArrayAttribFormat(floor.vao, 0, 2, GL_FLOAT, GL_FALSE, offsetof(FloorVertex, position));
    glVertexArrayAttribFormat(floor.vao, 1, 4, GL_UNSIGNED_BYTE, GL_TRUE, offsetof(FloorVertex, color));
    glVertexArrayAttribFormat(floor.vao, 2, 2, GL_FLOAT, GL_FALSE, offsetof(FloorVertex, uv));
    for (GLuint i = 0; i < 3; i++) {
        glEnableVertexArrayAttrib(floor.vao, i);
        glVertexArrayAttribBinding(floor.vao, i, 0);
    }
    glVertexArrayVertexBuffer(floor.vao, 0, floor.vbo, 0, sizeof(FloorVertex));
    glVertexArrayElementBuffer(floor.vao, floor.ibo);
    return floor;
}

void clear()
{
    glClearColor(0.0f, 0.0f, 0.0f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
}

// The floor's frame after its vertices are written: one upload, one draw.
void draw_floor(const Floor& floor, const FloorVertex* vertices, uint32_t quads, GLuint program)
{
    glNamedBufferSubData(floor.vbo, 0, static_cast<GLsizeiptr>(quads * 4 * sizeof(FloorVertex)), vertices);
    if (program == floor_sampled) glBindTextureUnit(0, sprite_texture);
    glUseProgram(program);
    glBindVertexArray(floor.vao);
    glDrawElements(GL_TRIANGLES, static_cast<GLsizei>(quads * 6), floor.index_type, nullptr);
    glBindVertexArray(0);
    glUseProgram(0);
    glFinish();
}

double now_ms()
{
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n == 0 ? 0.0 : n % 2 == 1 ? v[n / 2] : 0.5 * (v[n / 2 - 1] + v[n / 2]);
}

// ---- The four scenes ------------------------------------------------------

constexpr int MANY = 10000;
std::vector<vec2> positions;
std::vector<vec4> colours;  // whole bytes, as 8-bit colours are

void make_inputs()
{
    std::mt19937 rng(7);
    std::uniform_real_distribution<float> x(8.0f, 792.0f), y(8.0f, 592.0f);
    std::uniform_int_distribution<int> byte(0, 255);
    for (int i = 0; i < MANY; i++) {
        positions.push_back({x(rng), y(rng)});
        colours.push_back({byte(rng) / 255.0f, byte(rng) / 255.0f, byte(rng) / 255.0f, 1.0f});
    }
}

void coloured_quads()
{
    for (int i = 0; i < MANY; i++) canvas_rect(positions[i], {4.0f, 4.0f}, colours[i]);
}

void sprites()
{
    for (int i = 0; i < MANY; i++) canvas_sprite(sprite_texture, WHOLE, positions[i], {16.0f, 16.0f}, WHITE);
}

void shapes()
{
    for (int i = 0; i < 2000; i++) {
        canvas_circle(positions[i], 8.0f, colours[i]);
        const vec2 a = positions[2000 + i], b = positions[4000 + i];
        canvas_line(a, {a.x + (b.x - a.x) * 0.1f, a.y + (b.y - a.y) * 0.1f}, 2.0f, colours[2000 + i]);
    }
}

// Moving sprites: 32 x 32, moved on the CPU every frame and wrapping around
// the window, so that at any time many cross its edges.
struct Movers {
    std::vector<vec2> pos, velocity;
};
Movers movers;
constexpr float SIDE = 32.0f;

void reset_movers(int n)
{
    std::mt19937 rng(11);
    std::uniform_real_distribution<float> x(-SIDE, WIDTH + SIDE), y(-SIDE, HEIGHT + SIDE), v(-4.0f, 4.0f);
    movers = {};
    for (int i = 0; i < n; i++) {
        movers.pos.push_back({x(rng), y(rng)});
        movers.velocity.push_back({v(rng), v(rng)});
    }
}

float wrapped(float p, float extent)
{
    if (p < -SIDE) return p + extent + 2 * SIDE;
    if (p > extent + SIDE) return p - extent - 2 * SIDE;
    return p;
}

void move()
{
    for (size_t i = 0; i < movers.pos.size(); i++) {
        vec2& p = movers.pos[i];
        p.x = wrapped(p.x + movers.velocity[i].x, WIDTH);
        p.y = wrapped(p.y + movers.velocity[i].y, HEIGHT);
    }
}

void moving_sprites()
{
    move();
    for (const vec2& p : movers.pos) canvas_sprite(sprite_texture, WHOLE, p, {SIDE, SIDE}, WHITE);
}

std::vector<FloorVertex> floor_vertices;
Floor big_floor;

// The floor's own moving sprites: the same move, the vertices written in
// place, corners as the canvas places them.
void moving_floor_frame()
{
    clear();
    move();
    const uint32_t white = canvas_color_bits(WHITE);
    FloorVertex* out = floor_vertices.data();
    for (const vec2& p : movers.pos) {
        const float x0 = p.x - 0.5f * SIDE, x1 = p.x + 0.5f * SIDE, y0 = p.y - 0.5f * SIDE, y1 = p.y + 0.5f * SIDE;
        *out++ = {{x0, y1}, white, {0.0f, 1.0f}};
        *out++ = {{x0, y0}, white, {0.0f, 0.0f}};
        *out++ = {{x1, y0}, white, {1.0f, 0.0f}};
        *out++ = {{x1, y1}, white, {1.0f, 1.0f}};
    }
    draw_floor(big_floor, floor_vertices.data(), static_cast<uint32_t>(movers.pos.size()), floor_sampled);
}

void canvas_frame(void (*draw)())
{
    clear();
    draw();
    flush();
    glFinish();
}

// What the canvas wrote for a frame of draw, as the floor's vertices: the
// same bits but the unit.
std::vector<FloorVertex> floor_of(void (*draw)())
{
    draw();
    const auto* v = static_cast<const CanvasGpuVertex*>(canvas_batch->vertices);
    std::vector<FloorVertex> out;
    for (uint32_t i = 0; i < canvas_batch->vertex_count; i++) out.push_back({v[i].position, v[i].color, v[i].uv});
    if (canvas_batch->stats.draw_calls != 1) fprintf(stderr, "[canvas-bench] a scene flushed early\n");
    clear();
    flush();
    return out;
}

struct Spread {
    double median, low, high;
};

Spread spread_of(std::vector<double> v)
{
    return {median(v), *std::min_element(v.begin(), v.end()), *std::max_element(v.begin(), v.end())};
}

struct SceneResult {
    Spread ratio;
    double ms_ours, ms_floor;
};

// Rounds of frames in turns; before each round the scene's start again.
SceneResult run_scene(void (*ours)(), void (*floor)(), void (*reset)())
{
    std::vector<double> ratios, all_ours, all_floor;
    for (int r = 0; r < rounds; r++) {
        std::vector<double> a, b;
        for (int f = 0; f < frames_per_round; f++) {
            if (reset != nullptr) reset();
            double t = now_ms();
            ours();
            a.push_back(now_ms() - t);
            if (reset != nullptr) reset();
            t = now_ms();
            floor();
            b.push_back(now_ms() - t);
        }
        ratios.push_back(median(a) / median(b));
        all_ours.insert(all_ours.end(), a.begin(), a.end());
        all_floor.insert(all_floor.end(), b.begin(), b.end());
    }
    return {spread_of(ratios), median(all_ours), median(all_floor)};
}

Floor scene_floor;
std::vector<FloorVertex> coloured_floor, sprites_floor, shapes_floor;

void coloured_ours() { canvas_frame(coloured_quads); }
void sprites_ours() { canvas_frame(sprites); }
void shapes_ours() { canvas_frame(shapes); }
void moving_ours() { canvas_frame(moving_sprites); }

void draw_scene_floor(const std::vector<FloorVertex>& v, GLuint program)
{
    clear();
    draw_floor(scene_floor, v.data(), static_cast<uint32_t>(v.size() / 4), program);
}

void coloured_floor_frame() { draw_scene_floor(coloured_floor, floor_colour); }
void sprites_floor_frame() { draw_scene_floor(sprites_floor, floor_sampled); }
void shapes_floor_frame() { draw_scene_floor(shapes_floor, floor_colour); }
void reset_8000() { reset_movers(8000); }

void print_scene(const char* name, const SceneResult& r, double goal)
{
    printf("%-40s canvas %7.3f ms  floor %7.3f ms  canvas/floor %.3f (%.3f-%.3f over %d rounds; goal <= %.2f%s)\n",
           name, r.ms_ours, r.ms_floor, r.ratio.median, r.ratio.low, r.ratio.high, rounds, goal,
           r.ratio.median <= goal ? " met" : " MISSED");
}

// ---- The moving-sprites curve ---------------------------------------------

const int CURVE[] = {1000, 2000, 3000, 3500, 4000, 5000, 6000, 8000, 10000, 20000, 50000, 100000, 200000};

void run_curve()
{
    printf("\nmoving sprites crossing the window's edges (32 x 32, wrapping; medians of frames in turns):\n");
    int largest = 0, largest_floor = 0;
    for (int n : CURVE) {
        // Fewer frames as they grow: a frame of 200,000 sprites takes a good part of a second.
        const int turns = n <= 10000 ? 15 : n <= 50000 ? 6 : 3;
        std::vector<double> a, b, ratios;
        for (int t = 0; t < turns; t++) {
            reset_movers(n);
            double start = now_ms();
            canvas_frame(moving_sprites);
            a.push_back(now_ms() - start);
            reset_movers(n);
            start = now_ms();
            moving_floor_frame();
            b.push_back(now_ms() - start);
            ratios.push_back(a.back() / b.back());
        }
        const Spread r = spread_of(ratios);
        printf("moving %6d sprites: canvas %8.2f ms  floor %8.2f ms  canvas/floor %.3f (%.3f-%.3f)\n", n, median(a),
               median(b), r.median, r.low, r.high);
        if (median(a) <= FRAME_BUDGET_MS) largest = n;
        if (median(b) <= FRAME_BUDGET_MS) largest_floor = n;
    }
    printf("largest count under %.1f ms: canvas %d, floor %d (goal: at least the floor's%s)\n", FRAME_BUDGET_MS,
           largest, largest_floor, largest >= largest_floor ? " met" : " MISSED");
}

// ---- CPU per quad -----------------------------------------------------------

// The appends of a frame alone (they make no GL call), against memcpy of
// the same bytes into the canvas's storage; the draw is made untimed.
void run_cpu()
{
    printf("\nCPU per canvas quad (10,000 a frame, appends only) against memcpy of its %zu bytes:\n",
           4 * sizeof(CanvasGpuVertex));
    struct Kind {
        const char* name;
        void (*draw)();
    };
    const Kind kinds[] = {{"canvas_sprite", sprites}, {"canvas_rect", coloured_quads}};
    for (const Kind& k : kinds) {
        // The bytes the canvas writes for the frame.
        k.draw();
        const size_t bytes = canvas_batch->vertex_count * sizeof(CanvasGpuVertex);
        std::vector<unsigned char> copy(static_cast<const unsigned char*>(canvas_batch->vertices),
                                        static_cast<const unsigned char*>(canvas_batch->vertices) + bytes);
        clear();
        flush();
        std::vector<double> ratios, ours_ns, copy_ns;
        for (int r = 0; r < rounds; r++) {
            std::vector<double> a, b;
            for (int f = 0; f < 20; f++) {
                double t = now_ms();
                k.draw();
                a.push_back(now_ms() - t);
                clear();
                flush();
                t = now_ms();
                memcpy(canvas_batch->vertices, copy.data(), bytes);
                b.push_back(now_ms() - t);
            }
            ratios.push_back(median(a) / median(b));
            ours_ns.push_back(median(a) * 1e6 / MANY);
            copy_ns.push_back(median(b) * 1e6 / MANY);
        }
        const Spread r = spread_of(ratios);
        printf("%-14s %6.2f ns a quad, memcpy %5.2f ns: ratio %.2f (%.2f-%.2f; goal <= 1.5%s)\n", k.name,
               median(ours_ns), median(copy_ns), r.median, r.low, r.high, r.median <= 1.5 ? " met" : " MISSED");
    }
}

GLuint build_program(const char* vertex_text, const char* fragment_text, const char* name)
{
    uint32_t fragment = compile_shader_text(name, fragment_text, GL_FRAGMENT_SHADER);
    uint32_t vertex = compile_shader_text("floor.vert", vertex_text, GL_VERTEX_SHADER);
    return load_shader_program(vertex, fragment, 0u);
}

}  // namespace

int main()
{
    if (const char* r = getenv("VOSTREL_BENCH_ROUNDS")) rounds = std::max(1, atoi(r));
    window = create_window(WIDTH, HEIGHT, "vostrel-bench-canvas");
    glfwSwapInterval(0);
    setup_canvas();
    Camera* camera = create_camera({0.0f, 0.0f});
    UniformBuffer* camera_buffer = create_uniform_buffer(sizeof(CameraMatrices));
    update_camera(camera, window);
    set_uniform_data(camera_buffer, camera->m);
    sprite_texture = make_sprite_texture();
    floor_sampled = build_program(FLOOR_VERTEX_TEXT, FLOOR_SAMPLED_TEXT, "floor-sampled.frag");
    floor_colour = build_program(FLOOR_VERTEX_TEXT, FLOOR_COLOUR_TEXT, "floor-colour.frag");
    make_inputs();
    scene_floor = make_floor(16384);
    big_floor = make_floor(200000);
    floor_vertices.resize(200000 * 4);
    coloured_floor = floor_of(coloured_quads);
    sprites_floor = floor_of(sprites);
    shapes_floor = floor_of(shapes);

    printf("\nthe canvas against the indexed floor, frame by frame in turns (%d rounds of %d pairs):\n", rounds,
           frames_per_round);
    print_scene("10,000 coloured 4x4 quads", run_scene(coloured_ours, coloured_floor_frame, nullptr), 1.05);
    print_scene("10,000 sprites 16x16, one texture", run_scene(sprites_ours, sprites_floor_frame, nullptr), 1.05);
    print_scene("8,000 moving 32x32 sprites crossing edges", run_scene(moving_ours, moving_floor_frame, reset_8000),
                1.05);
    print_scene("2,000 circles r 8 and 2,000 lines", run_scene(shapes_ours, shapes_floor_frame, nullptr), 1.15);
    run_curve();
    run_cpu();
    if (glGetError() != GL_NO_ERROR) {
        fprintf(stderr, "[canvas-bench] OpenGL reported an error\n");
        return 1;
    }
    glfwDestroyWindow(window);
    glfwTerminate();
    return 0;
}
