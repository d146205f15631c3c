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
#include "bench_textures.hpp"
#include "bench_report.hpp"
#include "camera.hpp"
#include "canvas.hpp"
#include "canvas_internal.hpp"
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
    GLsizei count;      // vertices, or indices when index_type is set
    GLenum index_type;  // 0: drawn by glDrawArrays
};
Floor demo_floor, demo_floor_shader, demo_floor_branch, demo_floor_loop, demo_floor_unit_loop, demo_floor_unit_loop0, demo_floor_shader_unit0, demo_floor_switch, demo_floor_indexed, coloured_floor,
    textured_floor, textured_floor_shader, textured8_floor, textured8_floor_shader;
// The canvas's floors through its own program: every quad on its first
// unit (one atlas), or quad q on unit q % 8 (8 textures).
Floor canvas_floor_shader, canvas8_floor_shader;
GLuint one_sampler_program = 0;
// texture.frag in its switch form (what drivers without ballots compile),
// and the sampler array indexed directly, for comparison.
GLuint switch_program = 0;
GLuint indexed_program = 0;
// texture.frag whose main first tests a uniform: one sampler when it is set,
// the per-fragment choice otherwise. Whether the driver skips the side not
// taken decides whether a uniform can select the one-texture path.
GLuint uniform_branch_program = 0, uniform_loop_program = 0, unit_loop_program = 0;
GLint uniform_branch_location = -1, uniform_loop_location = -1, unit_loop_location = -1;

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

// The canvas's own vertices of textured quads (four a quad, corners 0, 1,
// 2 and 5 of the six), quad q on unit unit_of(q), through its static index
// pattern and its program.
Floor make_canvas_floor(const std::vector<TextureQuadVertex>& textured, GLuint program, uint32_t (*unit_of)(size_t))
{
    std::vector<CanvasGpuVertex> vertices;
    std::vector<uint16_t> indices;
    for (size_t q = 0; q < textured.size() / 6; q++) {
        for (int corner : {0, 1, 2, 5}) {
            const TextureQuadVertex& v = textured[q * 6 + static_cast<size_t>(corner)];
            vertices.push_back(canvas_vertex({v.Position.x, v.Position.y}, canvas_color_bits(v.Tint), v.TexCoord, unit_of(q)));
        }
        for (uint16_t i : {0, 1, 2, 0, 2, 3}) indices.push_back(static_cast<uint16_t>(4 * q + i));
    }
    Floor floor = {};
    floor.program = program;
    floor.count = static_cast<GLsizei>(indices.size());
    floor.index_type = GL_UNSIGNED_SHORT;
    glCreateBuffers(1, &floor.vbo);
    glNamedBufferStorage(floor.vbo, static_cast<GLsizeiptr>(vertices.size() * sizeof(CanvasGpuVertex)), vertices.data(), 0);
    GLuint ibo = 0;
    glCreateBuffers(1, &ibo);
    glNamedBufferStorage(ibo, static_cast<GLsizeiptr>(indices.size() * sizeof(uint16_t)), indices.data(), 0);
    glCreateVertexArrays(1, &floor.vao);
    glVertexArrayAttribFormat(floor.vao, 0, 2, GL_FLOAT, GL_FALSE, offsetof(CanvasGpuVertex, position));
    glVertexArrayAttribFormat(floor.vao, 1, 4, GL_UNSIGNED_BYTE, GL_TRUE, offsetof(CanvasGpuVertex, color));
    glVertexArrayAttribFormat(floor.vao, 2, 2, GL_FLOAT, GL_FALSE, offsetof(CanvasGpuVertex, uv));
    glVertexArrayAttribIFormat(floor.vao, 3, 1, GL_UNSIGNED_INT, offsetof(CanvasGpuVertex, unit));
    for (GLuint i = 0; i < 4; i++) {
        glEnableVertexArrayAttrib(floor.vao, i);
        glVertexArrayAttribBinding(floor.vao, i, 0);
    }
    glVertexArrayVertexBuffer(floor.vao, 0, floor.vbo, 0, sizeof(CanvasGpuVertex));
    glVertexArrayElementBuffer(floor.vao, ibo);
    return floor;
}

uint32_t unit_0(size_t) { return 0; }
uint32_t unit_of_8(size_t q) { return static_cast<uint32_t>(q % 8); }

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

// texture.frag with its main replaced by main_text, which reads the uniform
// u_one_texture.
GLuint build_main_variant(const char* main_text, GLint* location)
{
    FILE* file = fopen("assets/texture.frag", "rb");
    std::string text;
    for (int c; file != nullptr && (c = fgetc(file)) != EOF;) text.push_back(static_cast<char>(c));
    if (file != nullptr) fclose(file);
    text = text.substr(0, text.find("void main()"));
    text += "uniform uint u_one_texture;\n";
    text += main_text;
    const char* source = text.c_str();
    GLuint fragment = glCreateShader(GL_FRAGMENT_SHADER);
    glShaderSource(fragment, 1, &source, nullptr);
    glCompileShader(fragment);
    uint32_t vertex = compile_shader("assets/texture.vert", GL_VERTEX_SHADER);
    GLuint program = load_shader_program(vertex, fragment, 0u);
    *location = glGetUniformLocation(program, "u_one_texture");
    return program;
}

const char* const UNIFORM_BRANCH_MAIN =
    "void main()\n"
    "{\n"
    "    vec4 colour;\n"
    "    if (u_one_texture != 0u) colour = textureLod(u_textures[0], v_texcoord, 0.0);\n"
    "    else colour = sample_unit(v_unit, v_texcoord);\n"
    "    frag_color = colour * v_tint;\n"
    "}\n";

// The choice as a loop that no invocation enters while pending is false at
// the start: pending is "u_one_texture == 0u" (skipped when the uniform is
// set) or "v_unit != 0u" (skipped by the invocations of unit 0).
std::string loop_main(const char* pending)
{
    return std::string("void main()\n"
                       "{\n"
                       "    vec4 colour = textureLod(u_textures[0], v_texcoord, 0.0);\n"
                       "    bool pending = ") +
           pending +
           ";\n"
           "    while (pending) {\n"
           "        uint first = readFirstInvocationARB(v_unit);\n"
           "        vec4 sampled = textureLod(u_textures[min(first, 31u)], v_texcoord, 0.0);\n"
           "        if (first == v_unit) { colour = sampled; pending = false; }\n"
           "    }\n"
           "    frag_color = colour * v_tint;\n"
           "}\n";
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
    uniform_branch_program = build_main_variant(UNIFORM_BRANCH_MAIN, &uniform_branch_location);
    uniform_loop_program = build_main_variant(loop_main("u_one_texture == 0u").c_str(), &uniform_loop_location);
    unit_loop_program = build_main_variant(loop_main("v_unit != 0u").c_str(), &unit_loop_location);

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
    demo_floor_branch = make_floor(demo, uniform_branch_program, textured_layout);
    demo_floor_loop = make_floor(demo, uniform_loop_program, textured_layout);
    demo_floor_unit_loop = make_floor(demo, unit_loop_program, textured_layout);
    for (TextureQuadVertex& v : demo) v.TexID = 0.0f;
    demo_floor_shader_unit0 = make_floor(demo, texture_quad_batch->shader, textured_layout);
    demo_floor_unit_loop0 = make_floor(demo, unit_loop_program, textured_layout);
    coloured_floor = make_floor(coloured_vertices(small_positions, {4.0f, 4.0f}, small_colors), quad_batch->shader,
                                {3, 4});
    auto textured = textured_vertices(small_positions, {16.0f, 16.0f});
    textured_floor = make_floor(textured, one_sampler_program, textured_layout);
    textured_floor_shader = make_floor(textured, texture_quad_batch->shader, textured_layout);
    // The same vertices; only the textures behind the units differ.
    textured8_floor = make_floor(textured, one_sampler_program, textured_layout);
    textured8_floor_shader = make_floor(textured, texture_quad_batch->shader, textured_layout);
    canvas_floor_shader = make_canvas_floor(textured, canvas_batch->shader, unit_0);
    canvas8_floor_shader = make_canvas_floor(textured, canvas_batch->shader, unit_of_8);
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
    if (floor.index_type != 0)
        glDrawElements(GL_TRIANGLES, floor.count, floor.index_type, nullptr);
    else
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

// The same through the uniform branch, taken (one sampler) or not (the
// per-fragment choice).
void BM_demo_scene_floor_branch(benchmark::State& state, const Floor* floor, GLint location, GLuint one_texture)
{
    bind_cat(DEMO_QUADS);
    glProgramUniform1ui(floor->program, location, one_texture);
    for (auto _ : state) draw_floor(*floor);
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


// Moving sprites: n sprites of 32 x 32 texels drawn 32 x 32, each moved on
// the CPU every frame (falling, bouncing off the window's edges), drawn
// through the textured batch or the canvas, beside a floor that moves the
// same sprites, writes their vertices straight into one buffer and draws
// them with one call through the one-sampler shader.
constexpr float SPRITE_SIDE = 32.0f;
const std::vector<int> SPRITE_COUNTS = {1000, 2000, 2500, 3000, 3500, 4000, 5000, 10000, 20000, 50000, 100000, 200000};
constexpr double FRAME_BUDGET_MS = 1000.0 / 60.0;

struct Sprites {
    std::vector<vec2> pos, velocity;
};

Sprites sprites;
Texture sprite_texture = 0;
Floor sprite_floor = {};
std::vector<TextureQuadVertex> sprite_vertices;

void reset_sprites(int n)
{
    std::mt19937 rng(11);
    std::uniform_real_distribution<float> x(16.0f, 784.0f), y(16.0f, 584.0f), v(-4.0f, 4.0f);
    sprites = {};
    for (int i = 0; i < n; i++) {
        sprites.pos.push_back({x(rng), y(rng)});
        sprites.velocity.push_back({v(rng), v(rng)});
    }
}

void move_sprites()
{
    const size_t n = sprites.pos.size();
    for (size_t i = 0; i < n; i++) {
        vec2& p = sprites.pos[i];
        vec2& v = sprites.velocity[i];
        v.y += 0.5f;
        p.x += v.x;
        p.y += v.y;
        if (p.x < 16.0f || p.x > 784.0f) v.x = -v.x;
        if (p.y > 584.0f) v.y = -0.85f * v.y;
        if (p.y < 16.0f) v.y = 0.0f;
    }
}

void draw_sprites_textured()
{
    move_sprites();
    for (const vec2& p : sprites.pos) draw_texture(sprite_texture, p, {SPRITE_SIDE, SPRITE_SIDE}, WHITE);
}

void draw_sprites_canvas()
{
    move_sprites();
    const vec4 whole = {0.0f, 0.0f, 1.0f, 1.0f};
    for (const vec2& p : sprites.pos) canvas_sprite(sprite_texture, whole, p, {SPRITE_SIDE, SPRITE_SIDE}, WHITE);
}

// The floor's frame: the same move, the vertices written in place, one
// upload, one draw.
void draw_sprites_floor()
{
    clear();
    move_sprites();
    const size_t n = sprites.pos.size();
    TextureQuadVertex* out = sprite_vertices.data();
    for (size_t i = 0; i < n; i++) {
        const vec2 p = sprites.pos[i];
        for (int c = 0; c < 6; c++) {
            const vec3 corner = quad_vertex_positions[c];
            *out++ = {{p.x + corner.x * SPRITE_SIDE, p.y + corner.y * SPRITE_SIDE, 0.0f}, WHITE,
                      texture_quad_texcoords[c], 0.0f};
        }
    }
    glNamedBufferSubData(sprite_floor.vbo, 0, static_cast<GLsizeiptr>(n * 6 * sizeof(TextureQuadVertex)),
                         sprite_vertices.data());
    glBindTextureUnit(0, sprite_texture);
    glUseProgram(one_sampler_program);
    glBindVertexArray(sprite_floor.vao);
    glDrawArrays(GL_TRIANGLES, 0, static_cast<GLsizei>(n * 6));
    glBindVertexArray(0);
    glUseProgram(0);
    glFinish();
}

void make_sprite_floor()
{
    sprite_texture = make_sprite_texture();
    const size_t most = static_cast<size_t>(SPRITE_COUNTS.back()) * 6;
    sprite_vertices.assign(most, TextureQuadVertex{});
    sprite_floor = make_floor(sprite_vertices, one_sampler_program, {3, 4, 2, 1});
    glDeleteBuffers(1, &sprite_floor.vbo);
    glCreateBuffers(1, &sprite_floor.vbo);
    glNamedBufferStorage(sprite_floor.vbo, static_cast<GLsizeiptr>(most * sizeof(TextureQuadVertex)), nullptr,
                         GL_DYNAMIC_STORAGE_BIT);
    glVertexArrayVertexBuffer(sprite_floor.vao, 0, sprite_floor.vbo, 0, sizeof(TextureQuadVertex));
}

double milliseconds_of(void (*run)())
{
    auto start = std::chrono::steady_clock::now();
    run();
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

void frame_of_textured_sprites() { frame(draw_sprites_textured); }
void frame_of_canvas_sprites() { frame(draw_sprites_canvas); }

// Ours and the floor frame by frame in turns, from the same start; the
// counters are medians: ms per frame of each, and of the ratios of
// neighbouring frames.
void BM_moving_sprites(benchmark::State& state, BatchList* only, void (*ours)())
{
    const int n = static_cast<int>(state.range(0));
    batches = *only;
    std::vector<double> ours_ms, floor_ms, ratios;
    for (auto _ : state) {
        reset_sprites(n);
        double a = milliseconds_of(ours);
        reset_sprites(n);
        double b = milliseconds_of(draw_sprites_floor);
        ours_ms.push_back(a);
        floor_ms.push_back(b);
        ratios.push_back(a / b);
    }
    state.counters["ms_ours"] = median_of(ours_ms);
    state.counters["ms_floor"] = median_of(floor_ms);
    state.counters["ours/floor"] = median_of(ratios);
    state.counters["sprites"] = n;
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
    frames("gl/demo_scene_floor_branch_taken", BM_demo_scene_floor_branch, &demo_floor_branch, uniform_branch_location, 1u);
    frames("gl/demo_scene_floor_branch_not_taken", BM_demo_scene_floor_branch, &demo_floor_branch, uniform_branch_location, 0u);
    frames("gl/demo_scene_floor_loop_skipped", BM_demo_scene_floor_branch, &demo_floor_loop, uniform_loop_location, 1u);
    frames("gl/demo_scene_floor_loop_entered", BM_demo_scene_floor_branch, &demo_floor_loop, uniform_loop_location, 0u);
    frames("gl/demo_scene_floor_unit_loop_skipped", BM_demo_scene_floor_branch, &demo_floor_unit_loop0, unit_loop_location, 0u);
    frames("gl/demo_scene_floor_unit_loop_entered", BM_demo_scene_floor_branch, &demo_floor_unit_loop, unit_loop_location, 0u);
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
    for (int n : SPRITE_COUNTS) {
        // Fewer frames as they grow: a frame of 200,000 sprites takes a good part of a second.
        const int64_t turns = n <= 10000 ? 30 : n <= 50000 ? 10 : 5;
        benchmark::RegisterBenchmark("gl/moving_sprites/textured", BM_moving_sprites, &texture_only,
                                     frame_of_textured_sprites)
            ->Arg(n)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(turns);
        benchmark::RegisterBenchmark("gl/moving_sprites/canvas", BM_moving_sprites, &canvas_only,
                                     frame_of_canvas_sprites)
            ->Arg(n)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(turns);
    }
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
}

// Per kind, ms per frame at each count, and the largest count measured
// under 16.7 ms (60 frames a second).

// The curve: ms per frame of each batch and of the floor at every count,
// the ratios (goal 1.05), and the largest count each draws within 16.7 ms.
void print_moving_sprites(const RecordingReporter& reporter)
{
    const char* kinds[] = {"textured", "canvas"};
    bool any = false;
    for (const char* kind : kinds) {
        int largest = 0, largest_floor = 0;
        for (int n : SPRITE_COUNTS) {
            const std::string name = std::string("gl/moving_sprites/") + kind + "/" + std::to_string(n);
            const double ours = reporter.counter(name, "ms_ours");
            const double floor = reporter.counter(name, "ms_floor");
            if (ours < 0) continue;
            if (!any) printf("\nmoving sprites (32 x 32, moved on the CPU every frame; medians of turns with the floor):\n");
            any = true;
            const double ratio = reporter.counter(name, "ours/floor");
            printf("moving %-8s %6d sprites: %8.2f ms  floor %8.2f ms  ours/floor = %6.3f (goal <= 1.05%s)\n", kind,
                   n, ours, floor, ratio, ratio <= 1.05 ? " met" : " MISSED");
            if (ours <= FRAME_BUDGET_MS) largest = n;
            if (floor <= FRAME_BUDGET_MS) largest_floor = n;
        }
        if (any)
            printf("moving %-8s largest count under %.1f ms: %d (floor: %d)\n", kind, FRAME_BUDGET_MS, largest,
                   largest_floor);
    }
}

void print_extras(const RecordingReporter& reporter)
{
    const char* scenes[] = {"demo_scene", "coloured_quads", "textured_quads", "textured_quads_8", "canvas_atlas",
                            "canvas_8"};
    const double goals[] = {1.05, 1.05, 1.05, 1.25, 1.05, 1.25};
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
    print_moving_sprites(reporter);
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
    make_sprite_floor();
    register_all();

    RecordingReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    // Per scene: ours over the one-sampler floor (with its goal), ours over
    // the floor with our shader, and that floor over the one-sampler one.
    print_ratios(reporter, {
                               {"gl/demo_scene", "gl/demo_scene_floor", 1.05},
                               {"gl/demo_scene", "gl/demo_scene_floor_shader", 0.0},
                               {"gl/demo_scene_floor_shader", "gl/demo_scene_floor", 0.0},
                               {"gl/coloured_quads", "gl/coloured_quads_floor", 1.05},
                               {"gl/textured_quads", "gl/textured_quads_floor", 1.05},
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
                               {"gl/demo_scene_floor_branch_taken", "gl/demo_scene_floor", 0.0},
                               {"gl/demo_scene_floor_branch_not_taken", "gl/demo_scene_floor", 0.0},
                           });
    print_extras(reporter);
    benchmark::Shutdown();
    glfwDestroyWindow(window);
    glfwTerminate();
    return 0;
}
