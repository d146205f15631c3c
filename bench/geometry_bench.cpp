// CPU cost of the canvas's geometry on recorded-GL stubs with recording
// off, so only the library's own work is timed: the program's own
// triangles against memcpy of the bytes they become (a quad of four
// vertices each), then paths of 1,000
// points and a frame of 2,000 rounded rectangles, each beside the very
// triangles it writes handed to canvas_triangles, and beside the plain
// shapes a program would otherwise draw.
#include <cmath>
#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "batch.hpp"
#include "bench_report.hpp"
#include "canvas.hpp"
#include "canvas_internal.hpp"
#include "geometry.hpp"
#include "recorded_gl.hpp"
#include "textures.hpp"

namespace {

constexpr int TRIANGLE_VERTICES = 30000;  // a frame's particles: 10,000 triangles
constexpr int CALL_VERTICES = 300;        // handed over 100 triangles a call
constexpr int PATH_POINTS = 1000;
constexpr int ROUNDED_RECTS = 2000;

std::vector<CanvasVertex> particles;
std::vector<unsigned char> particle_bytes;  // what the canvas stores for them
std::vector<vec2> path;
std::vector<vec2> rect_positions;

void set_up()
{
    recgl_load();
    recgl.recording = false;
    batches = {};
    setup_canvas();
    std::mt19937 random(7);
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    for (int i = 0; i < TRIANGLE_VERTICES; i++) {
        const CanvasVertex v = {{800 * unit(random), 600 * unit(random)}, {unit(random), unit(random), 1, 0.5f}, {0.5f, 0.5f}};
        particles.push_back(v);
        // Each triangle is stored as a quad whose fourth corner repeats its third.
        const CanvasGpuVertex stored = canvas_vertex(v.position, canvas_color_bits(v.color), v.uv, 0);
        const auto* bytes = reinterpret_cast<const unsigned char*>(&stored);
        particle_bytes.insert(particle_bytes.end(), bytes, bytes + sizeof stored);
        if (i % 3 == 2) particle_bytes.insert(particle_bytes.end(), bytes, bytes + sizeof stored);
    }
    // A wandering path: turns of up to 90 degrees either way, 4 to 20 units apart.
    vec2 p = {400, 300};
    double heading = 0;
    for (int i = 0; i < PATH_POINTS; i++) {
        path.push_back(p);
        heading += (unit(random) - 0.5) * std::acos(-1.0);
        const float step = 4 + 16 * unit(random);
        p = {p.x + step * static_cast<float>(std::cos(heading)), p.y + step * static_cast<float>(std::sin(heading))};
    }
    for (int i = 0; i < ROUNDED_RECTS; i++) rect_positions.push_back({800 * unit(random), 600 * unit(random)});
}

void count(benchmark::State& state, int64_t items, const char* per)
{
    state.SetItemsProcessed(state.iterations() * items);
    state.counters[per] = benchmark::Counter(static_cast<double>(items),
                                             benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void BM_canvas_triangles(benchmark::State& state)
{
    const Texture white = canvas_white_texture();
    for (auto _ : state) {
        for (int i = 0; i < TRIANGLE_VERTICES; i += CALL_VERTICES) canvas_triangles(white, &particles[i], CALL_VERTICES);
        flush();
    }
    count(state, TRIANGLE_VERTICES, "ns_per_vertex");
}

// The baseline: the stored bytes copied in the same pieces, flushed when
// the storage is full.
void BM_canvas_triangles_memcpy(benchmark::State& state)
{
    constexpr uint32_t stored = CALL_VERTICES / 3 * CANVAS_QUAD_VERTICES;
    const size_t piece = stored * sizeof(CanvasGpuVertex);
    for (auto _ : state) {
        for (int i = 0; i < TRIANGLE_VERTICES; i += CALL_VERTICES) {
            if (batch_needs_flush(canvas_batch, stored)) flush_batch(canvas_batch);
            memcpy(canvas_batch->vertex_ptr, &particle_bytes[i / 3 * CANVAS_QUAD_VERTICES * sizeof(CanvasGpuVertex)], piece);
            canvas_batch->vertex_ptr = static_cast<unsigned char*>(canvas_batch->vertex_ptr) + piece;
            canvas_batch->vertex_count += stored;
        }
        flush();
    }
    count(state, TRIANGLE_VERTICES, "ns_per_vertex");
}

// The vertices a drawing leaves in the canvas, as the program's own.
template <typename Draw>
std::vector<CanvasVertex> written_by(Draw draw)
{
    flush();
    draw();
    std::vector<CanvasVertex> out;
    const auto* v = static_cast<const CanvasGpuVertex*>(canvas_batch->vertices);
    for (uint32_t i = 0; i < canvas_batch->vertex_count; i += CANVAS_QUAD_VERTICES)
        for (uint32_t k = 0; k < 3; k++) {
            uint8_t c[4];
            memcpy(c, &v[i + k].color, sizeof c);
            out.push_back({v[i + k].position, {c[0] / 255.0f, c[1] / 255.0f, c[2] / 255.0f, c[3] / 255.0f}, v[i + k].uv});
        }
    flush();
    return out;
}

void BM_polyline(benchmark::State& state)
{
    const int join = static_cast<int>(state.range(0));
    for (auto _ : state) {
        canvas_polyline(path.data(), PATH_POINTS, 3, {1, 1, 1, 0.5f}, join, false);
        flush();
    }
    count(state, PATH_POINTS, "ns_per_point");
}

void BM_polyline_triangles(benchmark::State& state)
{
    const int join = static_cast<int>(state.range(0));
    const std::vector<CanvasVertex> v =
        written_by([join] { canvas_polyline(path.data(), PATH_POINTS, 3, {1, 1, 1, 0.5f}, join, false); });
    for (auto _ : state) {
        canvas_triangles(canvas_white_texture(), v.data(), static_cast<int>(v.size()));
        flush();
    }
    count(state, PATH_POINTS, "ns_per_point");
}

// What a program had before: a line per segment, notched and overlapping.
void BM_polyline_lines(benchmark::State& state)
{
    for (auto _ : state) {
        for (int i = 1; i < PATH_POINTS; i++) canvas_line(path[i - 1], path[i], 3, {1, 1, 1, 0.5f});
        flush();
    }
    count(state, PATH_POINTS, "ns_per_point");
}

void draw_rounded_rects()
{
    for (const vec2& p : rect_positions) canvas_rounded_rect(p, {48, 24}, 8, {0.2f, 0.4f, 0.8f, 1});
}

void BM_rounded_rects(benchmark::State& state)
{
    for (auto _ : state) {
        draw_rounded_rects();
        flush();
    }
    count(state, ROUNDED_RECTS, "ns_per_rect");
}

void BM_rounded_rects_triangles(benchmark::State& state)
{
    const std::vector<CanvasVertex> v = written_by(draw_rounded_rects);
    for (auto _ : state) {
        canvas_triangles(canvas_white_texture(), v.data(), static_cast<int>(v.size()));
        flush();
    }
    count(state, ROUNDED_RECTS, "ns_per_rect");
}

void BM_rects(benchmark::State& state)
{
    for (auto _ : state) {
        for (const vec2& p : rect_positions) canvas_rect(p, {48, 24}, {0.2f, 0.4f, 0.8f, 1});
        flush();
    }
    count(state, ROUNDED_RECTS, "ns_per_rect");
}

}  // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    set_up();
    benchmark::RegisterBenchmark("geometry/canvas_triangles", BM_canvas_triangles);
    benchmark::RegisterBenchmark("geometry/canvas_triangles_memcpy", BM_canvas_triangles_memcpy);
    for (int join : {LINE_JOIN_MITER, LINE_JOIN_BEVEL, LINE_JOIN_ROUND}) {
        benchmark::RegisterBenchmark("geometry/polyline", BM_polyline)->Arg(join);
        benchmark::RegisterBenchmark("geometry/polyline_triangles", BM_polyline_triangles)->Arg(join);
    }
    benchmark::RegisterBenchmark("geometry/polyline_lines", BM_polyline_lines);
    benchmark::RegisterBenchmark("geometry/rounded_rects", BM_rounded_rects);
    benchmark::RegisterBenchmark("geometry/rounded_rects_triangles", BM_rounded_rects_triangles);
    benchmark::RegisterBenchmark("geometry/rects", BM_rects);

    RecordingReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    // The goal: the program's own vertices at most 1.5 times the memcpy of
    // what they become. The shapes are reported beside the triangles they
    // write (their tessellation's own cost) and the plain shapes.
    std::vector<RatioPair> pairs = {{"geometry/canvas_triangles", "geometry/canvas_triangles_memcpy", 1.5}};
    for (const char* join : {"0", "1", "2"}) {
        pairs.push_back({std::string("geometry/polyline/") + join, std::string("geometry/polyline_triangles/") + join, 0.0});
        pairs.push_back({std::string("geometry/polyline/") + join, "geometry/polyline_lines", 0.0});
    }
    pairs.push_back({"geometry/rounded_rects", "geometry/rounded_rects_triangles", 0.0});
    pairs.push_back({"geometry/rounded_rects", "geometry/rects", 0.0});
    const int missed = print_ratios(reporter, pairs);
    benchmark::Shutdown();
    return missed == 0 ? 0 : 1;
}
