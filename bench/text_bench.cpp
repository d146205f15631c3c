// Text against sprites: 10,000 glyphs a frame of cached text (200 lines of
// 50 glyphs of DejaVu Sans at 16 px) beside the very same quads drawn with
// canvas_sprite, read back from the canvas's vertices: same page, regions,
// positions and sizes. Built twice: on recorded-GL stubs with recording off
// (vostrel-bench-text-cpu: the library's own CPU work per glyph), and on
// the real OpenGL under the Xvfb scripts/run-bench starts
// (vostrel-bench-text-gl: whole frames, clear to glFinish). A third
// benchmark draws text never drawn before, so that every line is shaped:
// what the cache saves. Then laid-out text: a frame of 2,000 words of
// cached wrapped paragraphs beside the same glyphs drawn a paragraph a
// line through canvas_text, and paragraphs of 1,000 and 10,000 characters
// wrapped anew, never drawn before.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>
#include <glad/gl.h>

#include "batch.hpp"
#include "bench_report.hpp"
#include "canvas.hpp"
#include "canvas_internal.hpp"
#include "log.hpp"
#include "text.hpp"
#include "text_layout.hpp"
#include "textures.hpp"

#ifdef TEXT_BENCH_GL
#include "camera.hpp"
#include "init.hpp"
#include "uniform_buffer.hpp"
#else
#include "recorded_gl.hpp"
#endif

namespace {

constexpr int LINES = 200;
constexpr int GLYPHS_PER_LINE = 50;
constexpr int GLYPHS = LINES * GLYPHS_PER_LINE;
constexpr vec4 WHITE = {1.0f, 1.0f, 1.0f, 1.0f};
const char* const DEJAVU = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

Font* font = nullptr;
std::vector<std::string> lines;
std::vector<vec2> line_positions;

// One glyph quad as canvas_sprite takes it.
struct Sprite {
    Texture texture;
    vec4 region;
    vec2 centre;
    vec2 size;
};
std::vector<Sprite> sprites;

// Ten paragraphs of 200 words, and the block they are wrapped to.
constexpr int PARAGRAPHS = 10;
constexpr int WORDS_PER_PARAGRAPH = 200;
constexpr TextLayout WRAPPED = {760.0f, TEXT_ALIGN_LEFT, 0.0f};
std::vector<std::string> paragraphs;
int paragraph_glyphs = 0;

#ifdef TEXT_BENCH_GL
Window window = nullptr;
#endif

// Printable ASCII without the space, so every character is a glyph quad.
std::string line_text(int line, int salt)
{
    std::string text;
    for (int i = 0; i < GLYPHS_PER_LINE; i++) text += static_cast<char>('!' + (line * 13 + i * 7 + salt) % 94);
    return text;
}

// The quads canvas_text wrote for the text, read back from the canvas's
// vertices: each quad's corners and texture coordinates span its rectangle
// and region.
void read_back_sprites()
{
    const auto* vertices = static_cast<const CanvasGpuVertex*>(canvas_batch->vertices);
    const auto* data = static_cast<const CanvasBatchData*>(canvas_batch->data);
    for (uint32_t q = 0; q < canvas_batch->vertex_count / 4; q++) {
        const CanvasGpuVertex* v = vertices + 4 * q;
        float x0 = v[0].position.x, x1 = x0, y0 = v[0].position.y, y1 = y0;
        float u0 = v[0].uv.x, u1 = u0, t0 = v[0].uv.y, t1 = t0;
        for (int i = 1; i < 4; i++) {
            x0 = std::min(x0, v[i].position.x), x1 = std::max(x1, v[i].position.x);
            y0 = std::min(y0, v[i].position.y), y1 = std::max(y1, v[i].position.y);
            u0 = std::min(u0, v[i].uv.x), u1 = std::max(u1, v[i].uv.x);
            t0 = std::min(t0, v[i].uv.y), t1 = std::max(t1, v[i].uv.y);
        }
        Texture page = data->unit_textures[v[0].unit];
        sprites.push_back({page, {u0, t0, u1, t1}, {(x0 + x1) * 0.5f, (y0 + y1) * 0.5f}, {x1 - x0, y1 - y0}});
    }
}

// Words of three to nine letters, a space between them.
std::string words(int count, int salt)
{
    std::string text;
    uint32_t seed = 2166136261u ^ static_cast<uint32_t>(salt);
    for (int w = 0; w < count; w++) {
        seed = seed * 1664525u + 1013904223u;
        const int letters = 3 + static_cast<int>((seed >> 24) % 7);
        for (int i = 0; i < letters; i++) text += static_cast<char>('a' + (seed >> (i * 3)) % 26);
        if (w + 1 < count) text += ' ';
    }
    return text;
}

void end_frame()
{
    flush();
#ifdef TEXT_BENCH_GL
    glFinish();
#endif
}

void set_up()
{
#ifdef TEXT_BENCH_GL
    window = create_window(800, 600, "vostrel-bench-text");
    glfwSwapInterval(0);
    Camera* camera = create_camera({0.0f, 0.0f});
    UniformBuffer* camera_buffer = create_uniform_buffer(sizeof(CameraMatrices));
    update_camera(camera, window);
    set_uniform_data(camera_buffer, camera->m);
#else
    recgl_load();
    recgl.recording = false;
#endif
    set_log_quiet(true);
    setup_canvas();
    font = load_font(DEJAVU, 16.0f);
    for (int line = 0; line < LINES; line++) {
        lines.push_back(line_text(line, 0));
        line_positions.push_back({4.0f, static_cast<float>(line % 30) * font->line_height});
    }
    flush();
    for (int line = 0; line < LINES; line++) canvas_text(font, lines[line].c_str(), line_positions[line], WHITE);
    read_back_sprites();
    end_frame();
    if (sprites.size() != GLYPHS) fprintf(stderr, "text bench: %zu glyph quads, not %d\n", sprites.size(), GLYPHS);

    for (int p = 0; p < PARAGRAPHS; p++) paragraphs.push_back(words(WORDS_PER_PARAGRAPH, p));
    const uint32_t before = canvas_batch->vertex_count;
    for (const std::string& paragraph : paragraphs) canvas_text_layout(font, paragraph.c_str(), {4.0f, 0.0f}, WRAPPED, WHITE);
    paragraph_glyphs = static_cast<int>((canvas_batch->vertex_count - before) / 4);
    end_frame();
}

void count_glyphs(benchmark::State& state)
{
    state.SetItemsProcessed(state.iterations() * GLYPHS);
    state.counters["ns_per_glyph"] =
        benchmark::Counter(static_cast<double>(GLYPHS) * 1e-9,
                           benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void BM_canvas_text(benchmark::State& state)
{
    for (auto _ : state) {
        for (int line = 0; line < LINES; line++) canvas_text(font, lines[line].c_str(), line_positions[line], WHITE);
        end_frame();
    }
    count_glyphs(state);
}

void BM_canvas_sprite(benchmark::State& state)
{
    for (auto _ : state) {
        for (const Sprite& s : sprites) canvas_sprite(s.texture, s.region, s.centre, s.size, WHITE);
        end_frame();
    }
    count_glyphs(state);
}

// Lines never drawn before: every one shaped, its glyphs from the atlas.
void BM_canvas_text_uncached(benchmark::State& state)
{
    int salt = 1;
    std::vector<std::string> fresh(LINES);
    for (auto _ : state) {
        state.PauseTiming();
        for (int line = 0; line < LINES; line++) fresh[line] = line_text(line, 0) + std::to_string(salt++);
        state.ResumeTiming();
        for (int line = 0; line < LINES; line++) canvas_text(font, fresh[line].c_str(), line_positions[line], WHITE);
        end_frame();
    }
    count_glyphs(state);
}

// The paragraphs wrapped to the block, from the cache.
void BM_canvas_text_layout_wrapped(benchmark::State& state)
{
    for (auto _ : state) {
        float y = 0.0f;
        for (const std::string& paragraph : paragraphs)
            y += canvas_text_layout(font, paragraph.c_str(), {4.0f, fmodf(y, 400.0f)}, WRAPPED, WHITE).y;
        end_frame();
    }
    state.SetItemsProcessed(state.iterations() * paragraph_glyphs);
}

// The same glyphs, each paragraph one long line of canvas_text.
void BM_canvas_text_paragraph_lines(benchmark::State& state)
{
    for (auto _ : state) {
        float y = 0.0f;
        for (const std::string& paragraph : paragraphs) {
            canvas_text(font, paragraph.c_str(), {4.0f, y}, WHITE);
            y = fmodf(y + font->line_height, 400.0f);
        }
        end_frame();
    }
    state.SetItemsProcessed(state.iterations() * paragraph_glyphs);
}

// A paragraph of state.range(0) characters never laid out before, wrapped.
void BM_wrap_anew(benchmark::State& state)
{
    const auto characters = static_cast<size_t>(state.range(0));
    std::string text = words(static_cast<int>(characters / 4), 7);
    text.resize(characters, 'x');
    uint32_t salt = 0;
    for (auto _ : state) {
        state.PauseTiming();
        for (int i = 0; i < 4; i++) text[static_cast<size_t>(i)] = static_cast<char>('a' + (salt >> (i * 4)) % 16);
        salt++;
        state.ResumeTiming();
        benchmark::DoNotOptimize(measure_text_layout(font, text.c_str(), WRAPPED));
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

}  // namespace

BENCHMARK(BM_canvas_text_layout_wrapped)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_canvas_text_paragraph_lines)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_wrap_anew)->Arg(1000)->Arg(10000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_canvas_text)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_canvas_sprite)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_canvas_text_uncached)->Unit(benchmark::kMicrosecond);

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    set_up();
    RecordingReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
#ifdef TEXT_BENCH_GL
    // A frame of text on llvmpipe is reported beside the same quads.
    const double goal = 0.0;
    const double wrapped_goal = 0.0;
#else
    const double goal = 2.0;
    const double wrapped_goal = 1.1;
#endif
    // Wrapping anew is linear in the text's length: ten times the text in
    // at most twelve times the time.
    print_ratios(reporter, {{"BM_canvas_text", "BM_canvas_sprite", goal},
                            {"BM_canvas_text_uncached", "BM_canvas_sprite", 0.0},
                            {"BM_canvas_text_layout_wrapped", "BM_canvas_text_paragraph_lines", wrapped_goal},
                            {"BM_wrap_anew/10000", "BM_wrap_anew/1000", 12.0}});
    benchmark::Shutdown();
    return 0;
}
