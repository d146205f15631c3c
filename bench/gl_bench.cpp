// Whole frames on the real OpenGL (Mesa's llvmpipe under the private Xvfb
// that scripts/run-bench starts): clear, draws, flush and glFinish. Each scene
// runs beside two floors, minimal raw-GL loops that draw the very same
// vertices, uploaded once, with one glDrawArrays: one through a one-sampler
// fragment shader (the floor), one through texture.frag (the floor with our
// shader, which adds only the per-fragment choice of sampler).
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <random>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>
#include <glad/gl.h>

#include "batch.hpp"
#include "bench_report.hpp"
#include "camera.hpp"
#include "canvas.hpp"
#include "init.hpp"
#include "quad.hpp"
#include "scene.hpp"
#include "shaders.hpp"
#include "textures.hpp"
#include "uniform_buffer.hpp"

namespace {

constexpr int MANY_QUADS = 10000;
constexpr int DEMO_QUADS = 32;
constexpr int TEXTURE_COUNT = 8;  // the fourth scene cycles through as many textures
constexpr vec4 WHITE = {1.0f, 1.0f, 1.0f, 1.0f};

Window window = nullptr;
Camera* camera = nullptr;
UniformBuffer* camera_buffer = nullptr;
Texture cat = 0;
Texture cats[TEXTURE_COUNT] = {};  // the cat loaded again into textures of its own
// Each scene flushes only the batch it draws into, as a program using one
// kind of quad would.
BatchList quad_only, texture_only, canvas_only;

std::vector<vec2> demo_positions;  // the demo's rand() % 600 pairs, drawn once
std::vector<vec2> small_positions;
std::vector<vec4> small_colors;

// Vertices uploaded once, drawn by one call.
struct Floor {
    GLuint vao;
    GLuint vbo;
    GLuint program;
    GLsizei count;
};
Floor demo_floor, demo_floor_shader, demo_floor_shader_unit0, demo_floor_switch, demo_floor_indexed, coloured_floor,
    textured_floor, textured_floor_shader, textured8_floor, textured8_floor_shader;
// The canvas's floors through its own program: every quad on its first
// unit (one atlas), or quad q on unit q % 8 (8 textures).
Floor canvas_floor_shader, canvas8_floor_shader;
GLuint one_sampler_program = 0;
// texture.frag in its switch form (what drivers without ballots compile),
// and the sampler array indexed directly, for comparison.
GLuint switch_program = 0;
GLuint indexed_program = 0;

long vm_rss_kb()
{
    FILE* status = fopen("/proc/self/status", "r");
    if (status == nullptr) return -1;
    char line[256];
    long kb = -1;
    while (fgets(line, sizeof line, status) != nullptr)
        if (strncmp(line, "VmRSS:", 6) == 0) kb = strtol(line + 6, nullptr, 10);
    fclose(status);
    return kb;
}

mat4 rect_matrix(vec2 pos, vec2 size)
{
    return mat4Multiply(mat4Scale(size.x, size.y, 1.0f), mat4Translate(pos.x, pos.y, 0.0f));
}

// What the library writes for these quads (the equivalence test holds it to
// exactly these bytes), with the unit numbers it would give them.
std::vector<QuadVertex> coloured_vertices(const std::vector<vec2>& pos, vec2 size, const std::vector<vec4>& color)
{
    std::vector<QuadVertex> vertices;
    for (size_t q = 0; q < pos.size(); q++)
        for (const vec3& corner : quad_vertex_positions)
            vertices.push_back({vec3Transform(corner, rect_matrix(pos[q], size)), color[q]});
    return vertices;
}

std::vector<TextureQuadVertex> textured_vertices(const std::vector<vec2>& pos, vec2 size)
{
    std::vector<TextureQuadVertex> vertices;
    for (size_t q = 0; q < pos.size(); q++)
        for (int i = 0; i < 6; i++)
            vertices.push_back({vec3Transform(quad_vertex_positions[i], rect_matrix(pos[q], size)), WHITE,
                                texture_quad_texcoords[i], static_cast<float>(q % max_textures)});
    return vertices;
}

template <typename Vertex>
Floor make_floor(const std::vector<Vertex>& vertices, GLuint program, const std::vector<GLint>& components)
{
    Floor floor = {};
    floor.program = program;
    floor.count = static_cast<GLsizei>(vertices.size());
    glCreateBuffers(1, &floor.vbo);
    glNamedBufferStorage(floor.vbo, static_cast<GLsizeiptr>(vertices.size() * sizeof(Vertex)), vertices.data(), 0);
    glCreateVertexArrays(1, &floor.vao);
    GLuint offset = 0;
    for (GLuint i = 0; i < components.size(); i++) {
        glEnableVertexArrayAttrib(floor.vao, i);
        glVertexArrayAttribFormat(floor.vao, i, components[i], GL_FLOAT, GL_FALSE, offset);
        glVertexArrayAttribBinding(floor.vao, i, 0);
        offset += static_cast<GLuint>(components[i] * sizeof(float));
    }
    glVertexArrayVertexBuffer(floor.vao, 0, floor.vbo, 0, sizeof(Vertex));
    return floor;
}

// texture.frag with VOSTREL_UNIT_SWITCH defined after its #version line.
GLuint build_switch_program()
{
    FILE* file = fopen("assets/texture.frag", "rb");
    std::string text;
    for (int c; file != nullptr && (c = fgetc(file)) != EOF;) text.push_back(static_cast<char>(c));
    if (file != nullptr) fclose(file);
    size_t after_version = text.find('\n') + 1;
    std::string first = text.substr(0, after_version);
    std::string rest = text.substr(after_version);
    const char* parts[] = {first.c_str(), "#define VOSTREL_UNIT_SWITCH\n", rest.c_str()};
    GLuint fragment = glCreateShader(GL_FRAGMENT_SHADER);
    glShaderSource(fragment, 3, parts, nullptr);
    glCompileShader(fragment);
    uint32_t vertex = compile_shader("assets/texture.vert", GL_VERTEX_SHADER);
    return load_shader_program(vertex, fragment, 0u);
}

void bind_cat(int units)
{
    for (int unit = 0; unit < units; unit++) glBindTextureUnit(static_cast<GLuint>(unit), cat);
}

// Unit n holds texture n % 8, as the library binds them for quad n of a
// batch when quad q draws cats[q % 8] (32 units, a multiple of 8).
void bind_cats(int units)
{
    for (int unit = 0; unit < units; unit++) glBindTextureUnit(static_cast<GLuint>(unit), cats[unit % TEXTURE_COUNT]);
}

void set_up()
{
    window = create_window(800, 600, "vostrel-bench");
    glfwSwapInterval(0);

    batches = {};
    setup_quads();
    quad_only = batches;
    batches = {};
    setup_textures();
    texture_only = batches;
    batches = {};
    setup_canvas();
    canvas_only = batches;
    camera = create_camera({0.0f, 0.0f});
    camera_buffer = create_uniform_buffer(sizeof(CameraMatrices));
    cat = load_texture("assets/cat.png");
    for (Texture& t : cats) t = load_texture("assets/cat.png");
    update_camera(camera, window);
    set_uniform_data(camera_buffer, camera->m);

    uint32_t fragment = compile_shader("bench/one_sampler.frag", GL_FRAGMENT_SHADER);
    uint32_t vertex = compile_shader("assets/texture.vert", GL_VERTEX_SHADER);
    one_sampler_program = load_shader_program(vertex, fragment, 0u);
    switch_program = build_switch_program();
    fragment = compile_shader("bench/indexed_sampler.frag", GL_FRAGMENT_SHADER);
    vertex = compile_shader("assets/texture.vert", GL_VERTEX_SHADER);
    indexed_program = load_shader_program(vertex, fragment, 0u);

    for (int i = 0; i < DEMO_QUADS; i++) {
        // Two statements, as in the demo: x takes the first value.
        float x = static_cast<float>(rand() % 600);
        float y = static_cast<float>(rand() % 600);
        demo_positions.push_back({x, y});
    }
    std::mt19937 rng(7);
    std::uniform_real_distribution<float> x(8.0f, 792.0f), y(8.0f, 592.0f), unit(0.0f, 1.0f);
    for (int i = 0; i < MANY_QUADS; i++) {
        small_positions.push_back({x(rng), y(rng)});
        small_colors.push_back({unit(rng), unit(rng), unit(rng), 1.0f});
    }

    const std::vector<GLint> textured_layout = {3, 4, 2, 1};
    auto demo = textured_vertices(demo_positions, {500.0f, 500.0f});
    demo_floor = make_floor(demo, one_sampler_program, textured_layout);
    demo_floor_shader = make_floor(demo, texture_quad_batch->shader, textured_layout);
    demo_floor_switch = make_floor(demo, switch_program, textured_layout);
    demo_floor_indexed = make_floor(demo, indexed_program, textured_layout);
    for (TextureQuadVertex& v : demo) v.TexID = 0.0f;
    demo_floor_shader_unit0 = make_floor(demo, texture_quad_batch->shader, textured_layout);
    coloured_floor = make_floor(coloured_vertices(small_positions, {4.0f, 4.0f}, small_colors), quad_batch->shader,
                                {3, 4});
    auto textured = textured_vertices(small_positions, {16.0f, 16.0f});
    textured_floor = make_floor(textured, one_sampler_program, textured_layout);
    textured_floor_shader = make_floor(textured, texture_quad_batch->shader, textured_layout);
    // The same vertices; only the textures behind the units differ.
    textured8_floor = make_floor(textured, one_sampler_program, textured_layout);
    textured8_floor_shader = make_floor(textured, texture_quad_batch->shader, textured_layout);
    for (size_t v = 0; v < textured.size(); v++) textured[v].TexID = 0.0f;
    canvas_floor_shader = make_floor(textured, canvas_batch->shader, textured_layout);
    for (size_t v = 0; v < textured.size(); v++) textured[v].TexID = static_cast<float>(v / 6 % TEXTURE_COUNT);
    canvas8_floor_shader = make_floor(textured, canvas_batch->shader, textured_layout);
    glFinish();
}

void clear()
{
    glClearColor(0.0f, 0.0f, 0.0f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
}

// The demo's frame start: the camera is rebuilt and uploaded every frame.
void begin_frame()
{
    update_camera(camera, window);
    set_uniform_data(camera_buffer, camera->m);
    clear();
}

uint32_t draw_calls_so_far()
{
    uint32_t calls = 0;
    for (uint64_t i = 0; i < batches.size; i++) calls += batches.data[i]->stats.draw_calls;
    return calls;
}

// Counters of a scene: quads per second, draw calls of the last frame.
void count(benchmark::State& state, int quads, double draw_calls)
{
    state.SetItemsProcessed(state.iterations() * quads);
    state.counters["draw_calls"] = draw_calls;
    if (glGetError() != GL_NO_ERROR) state.SkipWithError("OpenGL reported an error");
}

// The draws of the last frame: the early flushes it added to the counters,
// plus the end-of-frame flush that reset them.
template <typename Draw>
double frame(Draw draw)
{
    begin_frame();
    uint32_t before = draw_calls_so_far();
    draw();
    uint32_t early = draw_calls_so_far() - before;
    flush();
    glFinish();
    return static_cast<double>(early + batches.size);
}

void draw_floor(const Floor& floor)
{
    clear();
    glUseProgram(floor.program);
    glBindVertexArray(floor.vao);
    glDrawArrays(GL_TRIANGLES, 0, floor.count);
    glBindVertexArray(0);
    glUseProgram(0);
    glFinish();
}

void draw_demo_quads()
{
    for (vec2 pos : demo_positions) draw_texture(cat, pos, {500.0f, 500.0f}, WHITE);
}

void BM_demo_scene(benchmark::State& state)
{
    batches = texture_only;
    double calls = 0;
    for (auto _ : state) calls = frame(draw_demo_quads);
    count(state, DEMO_QUADS, calls);
}

void BM_demo_scene_floor(benchmark::State& state)
{
    bind_cat(1);
    for (auto _ : state) draw_floor(demo_floor);
    count(state, DEMO_QUADS, 1);
}

// The same single draw through texture.frag (the ballot loop where the
// driver has ballots): what choosing the sampler per fragment costs over
// one sampler.
void BM_demo_scene_floor_shader(benchmark::State& state)
{
    bind_cat(DEMO_QUADS);
    for (auto _ : state) draw_floor(demo_floor_shader);
    count(state, DEMO_QUADS, 1);
}

// The same through the switch form of texture.frag.
void BM_demo_scene_floor_switch(benchmark::State& state)
{
    bind_cat(DEMO_QUADS);
    for (auto _ : state) draw_floor(demo_floor_switch);
    count(state, DEMO_QUADS, 1);
}

// The same through the directly indexed sampler array.
void BM_demo_scene_floor_indexed(benchmark::State& state)
{
    bind_cat(DEMO_QUADS);
    for (auto _ : state) draw_floor(demo_floor_indexed);
    count(state, DEMO_QUADS, 1);
}

void draw_small_textured_quads()
{
    for (int i = 0; i < MANY_QUADS; i++) draw_texture(cat, small_positions[i], {16.0f, 16.0f}, WHITE);
}

// Our path with the batch's program swapped for the floor's one-sampler
// shader: the library's own cost over the floor, apart from the shader's.
template <typename Draw>
double frame_with_one_sampler(Draw draw)
{
    uint32_t program = texture_quad_batch->shader;
    texture_quad_batch->shader = one_sampler_program;
    double calls = frame(draw);
    texture_quad_batch->shader = program;
    return calls;
}

void BM_demo_scene_one_sampler(benchmark::State& state)
{
    batches = texture_only;
    double calls = 0;
    for (auto _ : state) calls = frame_with_one_sampler(draw_demo_quads);
    count(state, DEMO_QUADS, calls);
}

// texture.frag with every quad on unit 0: whether the cost comes from the
// units differing or from the choice itself.
void BM_demo_scene_floor_shader_unit0(benchmark::State& state)
{
    bind_cat(1);
    for (auto _ : state) draw_floor(demo_floor_shader_unit0);
    count(state, DEMO_QUADS, 1);
}

void BM_coloured_quads(benchmark::State& state)
{
    batches = quad_only;
    double calls = 0;
    for (auto _ : state)
        calls = frame([] {
            for (int i = 0; i < MANY_QUADS; i++) draw_quad(small_positions[i], {4.0f, 4.0f}, small_colors[i]);
        });
    count(state, MANY_QUADS, calls);
}

void BM_coloured_quads_floor(benchmark::State& state)
{
    for (auto _ : state) draw_floor(coloured_floor);
    count(state, MANY_QUADS, 1);
}

// One of the textured scenes through our path, with texture.frag or with
// the floor's one-sampler shader.
void textured_frames(benchmark::State& state, void (*draw)(), bool one_sampler)
{
    batches = texture_only;
    double calls = 0;
    for (auto _ : state) calls = one_sampler ? frame_with_one_sampler(draw) : frame(draw);
    count(state, MANY_QUADS, calls);
}

void bind_cat_1() { bind_cat(1); }
void bind_cat_demo() { bind_cat(DEMO_QUADS); }
void bind_cat_all() { bind_cat(max_textures); }
void bind_cats_1() { bind_cats(1); }
void bind_cats_all() { bind_cats(max_textures); }

// A textured scene's floor, its textures bound by bind: to one unit for the
// one-sampler shader (one sampler sees one texture: the floor of any
// texture choice), to every unit for texture.frag.
void floor_frames(benchmark::State& state, const Floor* floor, void (*bind)())
{
    bind();
    for (auto _ : state) draw_floor(*floor);
    count(state, MANY_QUADS, 1);
}

void draw_small_quads_of_8_textures()
{
    for (int i = 0; i < MANY_QUADS; i++) draw_texture(cats[i % TEXTURE_COUNT], small_positions[i], {16.0f, 16.0f}, WHITE);
}

// Ours and the floors frame by frame in turns, each frame timed on its own:
// on a shared machine the load changes between runs of a whole benchmark,
// far less between three frames in a row. The counters are medians of the
// ratios of neighbouring frames.
struct PairedScene {
    BatchList* batches;
    void (*draw)();
    const Floor* floor;
    void (*bind_floor)();
    const Floor* floor_shader;  // null where the scene has one floor
    void (*bind_floor_shader)();
};

// Wall time and the CPU time of the whole process, the rasterizer's threads
// included: on a loaded machine the second moves much less.
struct FrameTime {
    double wall;
    double cpu;
};

double process_cpu_seconds()
{
    timespec now = {};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

FrameTime time_of(void (*run)(const PairedScene&), const PairedScene& scene)
{
    double cpu = process_cpu_seconds();
    auto start = std::chrono::steady_clock::now();
    run(scene);
    double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    return {wall, process_cpu_seconds() - cpu};
}

double median_of(std::vector<double> values)
{
    if (values.empty()) return 0.0;
    std::sort(values.begin(), values.end());
    size_t mid = values.size() / 2;
    return values.size() % 2 == 1 ? values[mid] : (values[mid - 1] + values[mid]) / 2.0;
}

// Ratios of neighbouring frames, by wall time and by process CPU time.
struct Ratios {
    std::vector<double> wall, cpu;

    void add(FrameTime ours, FrameTime base)
    {
        wall.push_back(ours.wall / base.wall);
        cpu.push_back(ours.cpu / base.cpu);
    }
};

void BM_paired(benchmark::State& state, PairedScene scene)
{
    batches = *scene.batches;
    Ratios over_floor, over_floor_shader, floor_shader_over_floor;
    auto ours = [](const PairedScene& s) { frame(s.draw); };
    auto floor = [](const PairedScene& s) { draw_floor(*s.floor); };
    auto floor_shader = [](const PairedScene& s) { draw_floor(*s.floor_shader); };
    for (auto _ : state) {
        FrameTime t_ours = time_of(ours, scene);
        scene.bind_floor();
        FrameTime t_floor = time_of(floor, scene);
        over_floor.add(t_ours, t_floor);
        if (scene.floor_shader == nullptr) continue;
        scene.bind_floor_shader();
        FrameTime t_shader = time_of(floor_shader, scene);
        over_floor_shader.add(t_ours, t_shader);
        floor_shader_over_floor.add(t_shader, t_floor);
    }
    state.counters["ours/floor"] = median_of(over_floor.wall);
    state.counters["cpu_ours/floor"] = median_of(over_floor.cpu);
    if (scene.floor_shader != nullptr) {
        state.counters["ours/floor_shader"] = median_of(over_floor_shader.wall);
        state.counters["floor_shader/floor"] = median_of(floor_shader_over_floor.wall);
        state.counters["cpu_ours/floor_shader"] = median_of(over_floor_shader.cpu);
        state.counters["cpu_floor_shader/floor"] = median_of(floor_shader_over_floor.cpu);
    }
    if (glGetError() != GL_NO_ERROR) state.SkipWithError("OpenGL reported an error");
}

void no_binds() {}
void draw_coloured_quads()
{
    for (int i = 0; i < MANY_QUADS; i++) draw_quad(small_positions[i], {4.0f, 4.0f}, small_colors[i]);
}

// The demo's own frame (run_demo_frame), swap and event polling included, for 10,000 frames:
// the resident size after the first frame and after the last. The batch
// draws with the one-sampler shader here: the library does the very same
// work, and the run takes two minutes instead of fifteen.
constexpr int64_t RSS_FRAMES = 10000;

void BM_demo_loop_resident_size(benchmark::State& state)
{
    batches = texture_only;
    uint32_t program = texture_quad_batch->shader;
    texture_quad_batch->shader = one_sampler_program;
    long first = -1;
    int64_t frames = 0;
    const DemoScene scene = {camera, camera_buffer, cat, DEMO_QUADS};
    for (auto _ : state) {
        run_demo_frame(window, scene);
        if (++frames == 1) first = vm_rss_kb();
    }
    long last = vm_rss_kb();
    texture_quad_batch->shader = program;
    state.counters["rss_frame1_kB"] = static_cast<double>(first);
    state.counters["rss_last_kB"] = static_cast<double>(last);
    state.counters["rss_growth_kB"] = static_cast<double>(last - first);
    count(state, DEMO_QUADS, 1);
}

// The canvas: 10,000 sprites of one atlas (one draw), and of 8 textures in
// turn (one draw too: 8 units).
constexpr vec4 WHOLE = {0.0f, 0.0f, 1.0f, 1.0f};

void draw_canvas_atlas_sprites()
{
    for (int i = 0; i < MANY_QUADS; i++) canvas_sprite(cat, WHOLE, small_positions[i], {16.0f, 16.0f}, WHITE);
}

void draw_canvas_sprites_of_8_textures()
{
    for (int i = 0; i < MANY_QUADS; i++)
        canvas_sprite(cats[i % TEXTURE_COUNT], WHOLE, small_positions[i], {16.0f, 16.0f}, WHITE);
}

void canvas_frames(benchmark::State& state, void (*draw)())
{
    batches = canvas_only;
    double calls = 0;
    for (auto _ : state) calls = frame(draw);
    count(state, MANY_QUADS, calls);
}

// The canvas binds its textures to units CANVAS_FIRST_UNIT and up.
void bind_cat_canvas() { glBindTextureUnit(CANVAS_FIRST_UNIT, cat); }
void bind_cats_canvas()
{
    for (int k = 0; k < TEXTURE_COUNT; k++) glBindTextureUnit(CANVAS_FIRST_UNIT + static_cast<GLuint>(k), cats[k]);
}

// Bunnymark: n sprites of one texture moving and bouncing off the window's
// edges, updated and drawn every frame, from 1,000 to 200,000. Beside the
// canvas, the textured batch (32 quads a draw) and the floor: the first
// frame's vertices uploaded once and drawn by one call through the
// one-sampler shader, no update.
const std::vector<int64_t> BUNNY_COUNTS = {1000, 2000, 5000, 10000, 20000, 30000, 50000, 75000, 100000, 150000, 200000};
constexpr vec2 BUNNY_SIZE = {16.0f, 16.0f};

struct Bunnies {
    std::vector<vec2> pos, velocity;
};

Bunnies start_bunnies(int64_t n)
{
    Bunnies b;
    std::mt19937 rng(99);
    std::uniform_real_distribution<float> x(8.0f, 792.0f), y(8.0f, 592.0f), speed(-3.0f, 3.0f);
    for (int64_t i = 0; i < n; i++) {
        b.pos.push_back({x(rng), y(rng)});
        b.velocity.push_back({speed(rng), speed(rng)});
    }
    return b;
}

void move_bunnies(Bunnies* b)
{
    for (size_t i = 0; i < b->pos.size(); i++) {
        vec2& p = b->pos[i];
        vec2& v = b->velocity[i];
        p.x += v.x;
        p.y += v.y;
        if (p.x < 8.0f || p.x > 792.0f) v.x = -v.x;
        if (p.y < 8.0f || p.y > 592.0f) v.y = -v.y;
    }
}

// One frame of n moving sprites through one batch, each drawn by draw(pos).
template <typename Draw>
double bunny_frame(Bunnies* bunnies, Draw draw)
{
    return frame([&] {
        move_bunnies(bunnies);
        for (vec2 p : bunnies->pos) draw(p);
    });
}

double seconds_of(const std::chrono::steady_clock::time_point& start)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// The three in turns, a frame of each per iteration, each timed on its own:
// a shared machine's load moves less between neighbouring frames than
// between whole benchmarks. The counters are the medians in ms.
void BM_bunnymark(benchmark::State& state)
{
    const int64_t n = state.range(0);
    Bunnies on_canvas = start_bunnies(n), on_textured = start_bunnies(n);
    Floor floor = make_floor(textured_vertices(on_canvas.pos, BUNNY_SIZE), one_sampler_program, {3, 4, 2, 1});
    std::vector<double> canvas_ms, textured_ms, floor_ms, canvas_over_textured;
    double canvas_calls = 0, textured_calls = 0;
    for (auto _ : state) {
        batches = canvas_only;
        auto start = std::chrono::steady_clock::now();
        canvas_calls = bunny_frame(&on_canvas, [](vec2 p) { canvas_sprite(cat, WHOLE, p, BUNNY_SIZE, WHITE); });
        canvas_ms.push_back(1000.0 * seconds_of(start));
        batches = texture_only;
        start = std::chrono::steady_clock::now();
        textured_calls = bunny_frame(&on_textured, [](vec2 p) { draw_texture(cat, p, BUNNY_SIZE, WHITE); });
        textured_ms.push_back(1000.0 * seconds_of(start));
        bind_cat(1);
        start = std::chrono::steady_clock::now();
        draw_floor(floor);
        floor_ms.push_back(1000.0 * seconds_of(start));
        canvas_over_textured.push_back(canvas_ms.back() / textured_ms.back());
    }
    glDeleteBuffers(1, &floor.vbo);
    glDeleteVertexArrays(1, &floor.vao);
    state.counters["canvas_ms"] = median_of(canvas_ms);
    state.counters["textured_ms"] = median_of(textured_ms);
    state.counters["floor_ms"] = median_of(floor_ms);
    state.counters["canvas/textured"] = median_of(canvas_over_textured);
    state.counters["canvas_draws"] = canvas_calls;
    state.counters["textured_draws"] = textured_calls;
    if (glGetError() != GL_NO_ERROR) state.SkipWithError("OpenGL reported an error");
}

void register_all()
{
    auto frames = [](const char* name, auto fn, auto... args) {
        benchmark::RegisterBenchmark(name, fn, args...)
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime()
            ->MinTime(0.5)
            ->Repetitions(3)
            ->ReportAggregatesOnly(true);
    };
    // First, so that its first frame is the process's first.
    benchmark::RegisterBenchmark("gl/demo_loop_resident_size", BM_demo_loop_resident_size)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime()
        ->Iterations(RSS_FRAMES);
    frames("gl/demo_scene", BM_demo_scene);
    frames("gl/demo_scene_floor", BM_demo_scene_floor);
    frames("gl/demo_scene_floor_shader", BM_demo_scene_floor_shader);
    frames("gl/demo_scene_floor_shader_unit0", BM_demo_scene_floor_shader_unit0);
    frames("gl/demo_scene_floor_switch", BM_demo_scene_floor_switch);
    frames("gl/demo_scene_floor_indexed", BM_demo_scene_floor_indexed);
    frames("gl/demo_scene_one_sampler", BM_demo_scene_one_sampler);
    frames("gl/coloured_quads", BM_coloured_quads);
    frames("gl/coloured_quads_floor", BM_coloured_quads_floor);
    frames("gl/textured_quads", textured_frames, draw_small_textured_quads, false);
    frames("gl/textured_quads_one_sampler", textured_frames, draw_small_textured_quads, true);
    frames("gl/textured_quads_floor", floor_frames, &textured_floor, bind_cat_1);
    frames("gl/textured_quads_floor_shader", floor_frames, &textured_floor_shader, bind_cat_all);
    auto paired = [](const char* name, PairedScene scene) {
        benchmark::RegisterBenchmark(name, BM_paired, scene)
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime()
            ->MinTime(2.0);
    };
    paired("gl/paired/demo_scene", {&texture_only, draw_demo_quads, &demo_floor, bind_cat_1, &demo_floor_shader,
                                    bind_cat_demo});
    paired("gl/paired/coloured_quads", {&quad_only, draw_coloured_quads, &coloured_floor, no_binds, nullptr, no_binds});
    paired("gl/paired/textured_quads", {&texture_only, draw_small_textured_quads, &textured_floor, bind_cat_1,
                                        &textured_floor_shader, bind_cat_all});
    paired("gl/paired/textured_quads_8", {&texture_only, draw_small_quads_of_8_textures, &textured8_floor,
                                          bind_cats_1, &textured8_floor_shader, bind_cats_all});
    frames("gl/textured_quads_8", textured_frames, draw_small_quads_of_8_textures, false);
    frames("gl/textured_quads_8_one_sampler", textured_frames, draw_small_quads_of_8_textures, true);
    frames("gl/textured_quads_8_floor", floor_frames, &textured8_floor, bind_cats_1);
    frames("gl/textured_quads_8_floor_shader", floor_frames, &textured8_floor_shader, bind_cats_all);

    frames("gl/canvas_atlas", canvas_frames, draw_canvas_atlas_sprites);
    frames("gl/canvas_atlas_floor_shader", floor_frames, &canvas_floor_shader, bind_cat_canvas);
    frames("gl/canvas_8", canvas_frames, draw_canvas_sprites_of_8_textures);
    frames("gl/canvas_8_floor_shader", floor_frames, &canvas8_floor_shader, bind_cats_canvas);
    paired("gl/paired/canvas_atlas", {&canvas_only, draw_canvas_atlas_sprites, &textured_floor, bind_cat_1,
                                      &canvas_floor_shader, bind_cat_canvas});
    paired("gl/paired/canvas_8", {&canvas_only, draw_canvas_sprites_of_8_textures, &textured8_floor, bind_cats_1,
                                  &canvas8_floor_shader, bind_cats_canvas});
    for (int64_t n : BUNNY_COUNTS)
        benchmark::RegisterBenchmark("gl/bunnymark", BM_bunnymark)
            ->Arg(n)
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime()
            ->Iterations(n <= 10000 ? 60 : n <= 50000 ? 20 : 8);
}

// Per kind, the median ms per frame at each count, and the largest count
// measured under 16.7 ms (60 frames a second).
void print_bunnymark(const RecordingReporter& reporter)
{
    printf("\nbunnymark, median ms per frame (16 x 16 sprites moving; frames of the three in turns):\n%-16s", "sprites");
    for (int64_t n : BUNNY_COUNTS) printf(" %7lld", static_cast<long long>(n));
    printf("  largest under 16.7 ms\n");
    for (const char* kind : {"canvas_ms", "textured_ms", "floor_ms", "canvas/textured"}) {
        printf("%-16s", kind);
        int64_t largest = 0;
        for (int64_t n : BUNNY_COUNTS) {
            double value = reporter.counter("gl/bunnymark/" + std::to_string(n), kind);
            printf(" %7.2f", value);
            if (value > 0 && value < 1000.0 / 60.0) largest = n;
        }
        if (std::string(kind) != "canvas/textured") printf("  %lld", static_cast<long long>(largest));
        printf("\n");
    }
}

void print_extras(const RecordingReporter& reporter)
{
    const char* scenes[] = {"demo_scene", "coloured_quads", "textured_quads", "textured_quads_8", "canvas_atlas",
                            "canvas_8"};
    const double goals[] = {1.10, 1.05, 1.25, 1.25, 1.05, 1.25};
    printf("\nframe by frame in turns (medians of neighbouring-frame ratios):\n");
    for (int i = 0; i < 6; i++) {
        std::string name = std::string("gl/paired/") + scenes[i];
        double over_floor = reporter.counter(name, "ours/floor");
        if (over_floor < 0) continue;
        printf("paired %-18s ours/floor = %6.3f (goal <= %.2f%s)", scenes[i], over_floor, goals[i],
               over_floor <= goals[i] ? " met" : " MISSED");
        // The coloured scene has no floor through our shader.
        if (reporter.counter(name, "ours/floor_shader") >= 0)
            printf("  ours/floor_shader = %6.3f  floor_shader/floor = %6.3f", reporter.counter(name, "ours/floor_shader"),
                   reporter.counter(name, "floor_shader/floor"));
        printf("\ncpu    %-18s ours/floor = %6.3f", scenes[i], reporter.counter(name, "cpu_ours/floor"));
        if (reporter.counter(name, "cpu_ours/floor_shader") >= 0)
            printf("                  ours/floor_shader = %6.3f  floor_shader/floor = %6.3f", reporter.counter(name, "cpu_ours/floor_shader"),
                   reporter.counter(name, "cpu_floor_shader/floor"));
        printf("\n");
    }

    // The draw calls beyond the first one of a textured frame, and what each costs.
    double ours = reporter.real_time("gl/textured_quads");
    double floor = reporter.real_time("gl/textured_quads_floor_shader");
    double calls = reporter.counter("gl/textured_quads", "draw_calls");
    if (ours > 0 && floor > 0 && calls > 1)
        printf("textured quads: %.0f draw calls per frame, %.1f us per draw call beyond the first "
               "(over the one-draw floor with the same shader)\n",
               calls, (ours - floor) * 1000.0 / (calls - 1));
    ours = reporter.real_time("gl/textured_quads_one_sampler");
    floor = reporter.real_time("gl/textured_quads_floor");
    if (ours > 0 && floor > 0 && calls > 1)
        printf("textured quads, one-sampler shader: %.1f us per draw call beyond the first\n",
               (ours - floor) * 1000.0 / (calls - 1));
    print_bunnymark(reporter);
    double first = reporter.counter("gl/demo_loop_resident_size", "rss_frame1_kB");
    double last = reporter.counter("gl/demo_loop_resident_size", "rss_last_kB");
    if (first > 0)
        printf("demo loop resident size: %.0f kB after frame 1, %.0f kB after frame %lld (%+.0f kB)\n", first, last,
               static_cast<long long>(RSS_FRAMES), last - first);
}

}  // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    set_up();
    register_all();

    RecordingReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    // Per scene: ours over the one-sampler floor (with its goal), ours over
    // the floor with our shader, and that floor over the one-sampler one.
    print_ratios(reporter, {
                               {"gl/demo_scene", "gl/demo_scene_floor", 1.10},
                               {"gl/demo_scene", "gl/demo_scene_floor_shader", 0.0},
                               {"gl/demo_scene_floor_shader", "gl/demo_scene_floor", 0.0},
                               {"gl/coloured_quads", "gl/coloured_quads_floor", 1.05},
                               {"gl/textured_quads", "gl/textured_quads_floor", 1.25},
                               {"gl/textured_quads", "gl/textured_quads_floor_shader", 0.0},
                               {"gl/textured_quads_floor_shader", "gl/textured_quads_floor", 0.0},
                               {"gl/textured_quads_8", "gl/textured_quads_8_floor", 1.25},
                               {"gl/textured_quads_8", "gl/textured_quads_8_floor_shader", 0.0},
                               {"gl/textured_quads_8_floor_shader", "gl/textured_quads_8_floor", 0.0},
                               {"gl/canvas_atlas", "gl/textured_quads_floor", 1.05},
                               {"gl/canvas_atlas", "gl/canvas_atlas_floor_shader", 0.0},
                               {"gl/canvas_atlas_floor_shader", "gl/textured_quads_floor", 0.0},
                               {"gl/canvas_8", "gl/textured_quads_8_floor", 1.25},
                               {"gl/canvas_8", "gl/canvas_8_floor_shader", 0.0},
                               {"gl/canvas_8_floor_shader", "gl/textured_quads_8_floor", 0.0},
                           });
    // Where the time goes: the library through the one-sampler shader, and
    // other ways of choosing the sampler.
    print_ratios(reporter, {
                               {"gl/demo_scene_one_sampler", "gl/demo_scene_floor", 0.0},
                               {"gl/textured_quads_one_sampler", "gl/textured_quads_floor", 0.0},
                               {"gl/textured_quads_8_one_sampler", "gl/textured_quads_8_floor", 0.0},
                               {"gl/demo_scene_floor_shader_unit0", "gl/demo_scene_floor", 0.0},
                               {"gl/demo_scene_floor_switch", "gl/demo_scene_floor", 0.0},
                               {"gl/demo_scene_floor_indexed", "gl/demo_scene_floor", 0.0},
                           });
    print_extras(reporter);
    benchmark::Shutdown();
    glfwDestroyWindow(window);
    glfwTerminate();
    return 0;
}
