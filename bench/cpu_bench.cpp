// CPU cost of submitting quads. Every GL entry point is a recorded-GL stub
// with recording switched off, so neither a driver nor a GPU is timed: only
// the library's own work. Each draw benchmark runs beside a baseline that
// writes the very same vertex bytes into the same batch storage with memcpy
// and flushes at the same points, so the ratio of the two is what building
// the vertices costs over merely storing them.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <random>
#include <vector>

#include <benchmark/benchmark.h>
#include <glad/gl.h>

#include "batch.hpp"
#include "bench_report.hpp"
#include "canvas.hpp"
#include "canvas_internal.hpp"
#include "quad.hpp"
#include "recorded_gl.hpp"
#include "textures.hpp"

namespace {

// Inputs cycle through this many quads: few enough that inputs and the
// baseline's bytes stay in the L1 cache, a multiple of the 32 texture units
// so that every table entry always lands on the same unit.
constexpr int64_t TABLE_SIZE = 64;
constexpr size_t QUAD_BYTES = 6 * sizeof(QuadVertex);
constexpr size_t TEXTURE_QUAD_BYTES = 6 * sizeof(TextureQuadVertex);
constexpr size_t CANVAS_QUAD_BYTES = 4 * sizeof(CanvasGpuVertex);

struct QuadInput {
    vec2 pos;
    vec2 size;
    vec4 color;
    mat4 transform;  // scale, turn, place: what the _trans entry points get
    Texture texture;
    vec4 region;  // a cell of an 8 x 8 sprite sheet, every other one mirrored
};

std::vector<QuadInput> inputs;
// What each table entry writes, built by the plain matrix path.
std::vector<unsigned char> quad_bytes, quad_trans_bytes, texture_bytes, texture_trans_bytes, region_bytes,
    region_trans_bytes, canvas_atlas_bytes, canvas_8_bytes, canvas_rect_bytes;
// Each benchmark flushes only the batch it draws into, as a program using
// one kind of quad would.
BatchList quad_only, texture_only, canvas_only;
// The canvas's sprites come from one atlas, or from 8 textures in turn:
// table entry i then has unit i % 8 in every draw.
constexpr Texture ATLAS = 1;
constexpr int CANVAS_TEXTURES = 8;

mat4 rect_transform(vec2 pos, vec2 size)
{
    return mat4Multiply(mat4Scale(size.x, size.y, 1.0f), mat4Translate(pos.x, pos.y, 0.0f));
}

void append_quad(std::vector<unsigned char>* out, mat4 transform, vec4 color)
{
    for (const vec3& corner : quad_vertex_positions) {
        QuadVertex vertex = {vec3Transform(corner, transform), color};
        const auto* bytes = reinterpret_cast<const unsigned char*>(&vertex);
        out->insert(out->end(), bytes, bytes + sizeof vertex);
    }
}

// The whole texture, or a region: each corner takes the region's edge on
// its side.
void append_texture_quad(std::vector<unsigned char>* out, mat4 transform, vec4 tint, float unit,
                         vec4 region = {0.0f, 0.0f, 1.0f, 1.0f})
{
    for (int i = 0; i < 6; i++) {
        const vec2 corner = texture_quad_texcoords[i];
        const vec2 uv = {corner.x == 0.0f ? region.x : region.z, corner.y == 0.0f ? region.y : region.w};
        TextureQuadVertex vertex = {vec3Transform(quad_vertex_positions[i], transform), tint, uv, unit};
        const auto* bytes = reinterpret_cast<const unsigned char*>(&vertex);
        out->insert(out->end(), bytes, bytes + sizeof vertex);
    }
}

// The canvas's four vertices of a quad: corners 0, 1, 2 and 5 of the six.
void append_canvas_quad(std::vector<unsigned char>* out, mat4 transform, vec4 tint, uint32_t unit,
                        vec4 region = {0.0f, 0.0f, 1.0f, 1.0f})
{
    for (int i : {0, 1, 2, 5}) {
        const vec2 corner = texture_quad_texcoords[i];
        const vec2 uv = {corner.x == 0.0f ? region.x : region.z, corner.y == 0.0f ? region.y : region.w};
        const vec3 p = vec3Transform(quad_vertex_positions[i], transform);
        const CanvasGpuVertex vertex = canvas_vertex({p.x, p.y}, canvas_color_bits(tint), uv, unit);
        const auto* bytes = reinterpret_cast<const unsigned char*>(&vertex);
        out->insert(out->end(), bytes, bytes + sizeof vertex);
    }
}

void make_inputs()
{
    std::mt19937 rng(12345);
    std::uniform_real_distribution<float> x(0.0f, 800.0f), y(0.0f, 600.0f), side(1.0f, 64.0f),
        unit(0.0f, 1.0f), angle(0.0f, 6.2831853f);
    for (int64_t i = 0; i < TABLE_SIZE; i++) {
        QuadInput q = {};
        q.pos = {x(rng), y(rng)};
        q.size = {side(rng), side(rng)};
        q.color = {unit(rng), unit(rng), unit(rng), unit(rng)};
        q.transform = mat4Multiply(mat4Multiply(mat4Scale(q.size.x, q.size.y, 1.0f), mat4RotateZ(angle(rng))),
                                   mat4Translate(q.pos.x, q.pos.y, 0.0f));
        q.texture = static_cast<Texture>(1 + i % 4);
        const float u = static_cast<float>(i % 8) / 8.0f;
        const float v = static_cast<float>(i / 8 % 8) / 8.0f;
        q.region = i % 2 == 0 ? vec4{u, v, u + 0.125f, v + 0.125f} : vec4{u + 0.125f, v, u, v + 0.125f};
        inputs.push_back(q);

        float texture_unit = static_cast<float>(i % max_textures);
        append_quad(&quad_bytes, rect_transform(q.pos, q.size), q.color);
        append_quad(&quad_trans_bytes, q.transform, q.color);
        append_texture_quad(&texture_bytes, rect_transform(q.pos, q.size), q.color, texture_unit);
        append_texture_quad(&texture_trans_bytes, q.transform, q.color, texture_unit);
        append_texture_quad(&region_bytes, rect_transform(q.pos, q.size), q.color, texture_unit, q.region);
        append_texture_quad(&region_trans_bytes, q.transform, q.color, texture_unit, q.region);
        append_canvas_quad(&canvas_atlas_bytes, rect_transform(q.pos, q.size), q.color, 0, q.region);
        append_canvas_quad(&canvas_8_bytes, rect_transform(q.pos, q.size), q.color,
                           static_cast<uint32_t>(i % CANVAS_TEXTURES), q.region);
        append_canvas_quad(&canvas_rect_bytes, rect_transform(q.pos, q.size), q.color, 0);
    }
}

void set_up()
{
    recgl_load();
    recgl.recording = false;
    batches = {};
    setup_quads();
    quad_only = batches;
    batches = {};
    setup_textures();
    texture_only = batches;
    batches = {};
    setup_canvas();
    canvas_only = batches;
    make_inputs();
}

const QuadInput& input(int64_t i)
{
    return inputs[static_cast<size_t>(i % TABLE_SIZE)];
}

void count_quads(benchmark::State& state, int64_t quads)
{
    state.SetItemsProcessed(state.iterations() * quads);
    state.counters["ns_per_quad"] =
        benchmark::Counter(static_cast<double>(quads),
                           benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

// Stores one quad's bytes the way the draw functions do, flushing first
// when the batch would be full.
inline void store_quad(RenderBatch* batch, const unsigned char* bytes, size_t size, uint32_t vertices = 6)
{
    if (batch_needs_flush(batch, vertices)) flush_batch(batch);
    memcpy(batch->vertex_ptr, bytes, size);
    batch->vertex_ptr = static_cast<unsigned char*>(batch->vertex_ptr) + size;
    batch->vertex_count += vertices;
}

// The same, also flushing when the texture units run out, as textured
// quads do. The strict baseline binds no texture; the other makes the one GL
// call per quad that the real path makes, so that the stub's own cost
// cancels out of its ratio.
inline void store_texture_quad(RenderBatch* batch, const unsigned char* bytes, Texture bind)
{
    auto* data = static_cast<TextureQuadBatchData*>(batch->data);
    if (batch_needs_flush(batch, 6))
        flush_batch(batch);
    else if (data->texture_index >= static_cast<float>(max_textures))
        flush_batch(batch);
    auto unit = static_cast<uint32_t>(data->texture_index);
    data->texture_index += 1.0f;
    if (bind != 0) glBindTextureUnit(unit, bind);
    memcpy(batch->vertex_ptr, bytes, TEXTURE_QUAD_BYTES);
    batch->vertex_ptr = static_cast<unsigned char*>(batch->vertex_ptr) + TEXTURE_QUAD_BYTES;
    batch->vertex_count += 6;
}

// n quads a frame into the one kind of batch the program uses, each drawn
// by draw from its table entry. draw is a lambda, inlined into the loop, so
// the library's entry point is the only call per quad.
template <typename Draw>
void draw_quads(benchmark::State& state, const BatchList& only, Draw draw)
{
    batches = only;
    const int64_t n = state.range(0);
    for (auto _ : state) {
        for (int64_t i = 0; i < n; i++) draw(input(i));
        flush();
    }
    count_quads(state, n);
}

void BM_draw_quad(benchmark::State& state)
{
    draw_quads(state, quad_only, [](const QuadInput& q) { draw_quad(q.pos, q.size, q.color); });
}

void BM_draw_quad_trans(benchmark::State& state)
{
    draw_quads(state, quad_only, [](const QuadInput& q) { draw_quad_trans(q.transform, q.color); });
}

void BM_draw_texture(benchmark::State& state)
{
    draw_quads(state, texture_only, [](const QuadInput& q) { draw_texture(q.texture, q.pos, q.size, q.color); });
}

void BM_draw_texture_trans(benchmark::State& state)
{
    draw_quads(state, texture_only, [](const QuadInput& q) { draw_texture_trans(q.texture, q.transform, q.color); });
}

void BM_draw_texture_region(benchmark::State& state)
{
    draw_quads(state, texture_only,
               [](const QuadInput& q) { draw_texture_region(q.texture, q.region, q.pos, q.size, q.color); });
}

void BM_draw_texture_region_trans(benchmark::State& state)
{
    draw_quads(state, texture_only,
               [](const QuadInput& q) { draw_texture_region_trans(q.texture, q.region, q.transform, q.color); });
}

// The canvas: every sprite of one atlas, or of 8 textures in turn (the
// lookup finds an earlier unit for every quad after the eighth), and
// coloured rectangles on the white texture.
void BM_canvas_sprite(benchmark::State& state)
{
    draw_quads(state, canvas_only, [](const QuadInput& q) { canvas_sprite(ATLAS, q.region, q.pos, q.size, q.color); });
}

void BM_canvas_sprite_8(benchmark::State& state)
{
    int64_t i = 0;
    draw_quads(state, canvas_only, [&i](const QuadInput& q) {
        canvas_sprite(static_cast<Texture>(1 + i++ % CANVAS_TEXTURES), q.region, q.pos, q.size, q.color);
    });
}

void BM_canvas_rect(benchmark::State& state)
{
    draw_quads(state, canvas_only, [](const QuadInput& q) { canvas_rect(q.pos, q.size, q.color); });
}

void BM_canvas_sprite_rotated(benchmark::State& state)
{
    draw_quads(state, canvas_only,
               [](const QuadInput& q) { canvas_sprite_rotated(ATLAS, q.region, q.pos, q.size, 0.7f, q.color); });
}

// The canvas's baseline: its four vertices' bytes stored, flushed when the
// storage is full.
void memcpy_canvas_quads(benchmark::State& state, const std::vector<unsigned char>& bytes)
{
    batches = canvas_only;
    const int64_t n = state.range(0);
    for (auto _ : state) {
        for (int64_t i = 0; i < n; i++)
            store_quad(canvas_batch, &bytes[(i % TABLE_SIZE) * CANVAS_QUAD_BYTES], CANVAS_QUAD_BYTES, 4);
        flush();
    }
    count_quads(state, n);
}

void BM_canvas_sprite_memcpy(benchmark::State& state)
{
    memcpy_canvas_quads(state, canvas_atlas_bytes);
}

void BM_canvas_sprite_8_memcpy(benchmark::State& state)
{
    memcpy_canvas_quads(state, canvas_8_bytes);
}

void BM_canvas_rect_memcpy(benchmark::State& state)
{
    memcpy_canvas_quads(state, canvas_rect_bytes);
}

void memcpy_quads(benchmark::State& state, const std::vector<unsigned char>& bytes)
{
    batches = quad_only;
    const int64_t n = state.range(0);
    for (auto _ : state) {
        for (int64_t i = 0; i < n; i++)
            store_quad(quad_batch, &bytes[(i % TABLE_SIZE) * QUAD_BYTES], QUAD_BYTES);
        flush();
    }
    count_quads(state, n);
}

void memcpy_texture_quads(benchmark::State& state, const std::vector<unsigned char>& bytes, bool bind)
{
    batches = texture_only;
    const int64_t n = state.range(0);
    for (auto _ : state) {
        for (int64_t i = 0; i < n; i++)
            store_texture_quad(texture_quad_batch, &bytes[(i % TABLE_SIZE) * TEXTURE_QUAD_BYTES],
                               bind ? input(i).texture : 0);
        flush();
    }
    count_quads(state, n);
}

void BM_draw_quad_memcpy(benchmark::State& state)
{
    memcpy_quads(state, quad_bytes);
}

void BM_draw_quad_trans_memcpy(benchmark::State& state)
{
    memcpy_quads(state, quad_trans_bytes);
}

void BM_draw_texture_memcpy(benchmark::State& state)
{
    memcpy_texture_quads(state, texture_bytes, false);
}

void BM_draw_texture_trans_memcpy(benchmark::State& state)
{
    memcpy_texture_quads(state, texture_trans_bytes, false);
}

void BM_draw_texture_memcpy_bind(benchmark::State& state)
{
    memcpy_texture_quads(state, texture_bytes, true);
}

void BM_draw_texture_trans_memcpy_bind(benchmark::State& state)
{
    memcpy_texture_quads(state, texture_trans_bytes, true);
}

void BM_draw_texture_region_memcpy(benchmark::State& state)
{
    memcpy_texture_quads(state, region_bytes, false);
}

void BM_draw_texture_region_memcpy_bind(benchmark::State& state)
{
    memcpy_texture_quads(state, region_bytes, true);
}

void BM_draw_texture_region_trans_memcpy_bind(benchmark::State& state)
{
    memcpy_texture_quads(state, region_trans_bytes, true);
}

void BM_draw_texture_region_trans_memcpy(benchmark::State& state)
{
    memcpy_texture_quads(state, region_trans_bytes, false);
}

// Quads per frame: half-decade steps from 100 to 100,000, for the scaling plot.
const std::vector<int64_t> QUAD_COUNTS = {100, 316, 1000, 3162, 10000, 31623, 100000};

// Textured quads also get the baseline that binds as they do: the goal's.
void register_pair(const char* name, void (*ours)(benchmark::State&), void (*baseline)(benchmark::State&),
                   void (*baseline_bind)(benchmark::State&) = nullptr)
{
    for (int64_t quads : QUAD_COUNTS) {
        benchmark::RegisterBenchmark((std::string("cpu/") + name).c_str(), ours)->Arg(quads);
        benchmark::RegisterBenchmark((std::string("cpu/") + name + "_memcpy").c_str(), baseline)->Arg(quads);
        if (baseline_bind != nullptr)
            benchmark::RegisterBenchmark((std::string("cpu/") + name + "_memcpy_bind").c_str(), baseline_bind)
                ->Arg(quads);
    }
}

}  // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    set_up();

    register_pair("draw_quad", BM_draw_quad, BM_draw_quad_memcpy);
    register_pair("draw_quad_trans", BM_draw_quad_trans, BM_draw_quad_trans_memcpy);
    register_pair("draw_texture", BM_draw_texture, BM_draw_texture_memcpy, BM_draw_texture_memcpy_bind);
    register_pair("draw_texture_trans", BM_draw_texture_trans, BM_draw_texture_trans_memcpy,
                  BM_draw_texture_trans_memcpy_bind);
    register_pair("draw_texture_region", BM_draw_texture_region, BM_draw_texture_region_memcpy,
                  BM_draw_texture_region_memcpy_bind);
    register_pair("draw_texture_region_trans", BM_draw_texture_region_trans, BM_draw_texture_region_trans_memcpy,
                  BM_draw_texture_region_trans_memcpy_bind);
    register_pair("canvas_sprite", BM_canvas_sprite, BM_canvas_sprite_memcpy);
    benchmark::RegisterBenchmark("cpu/canvas_sprite_8", BM_canvas_sprite_8)->Arg(10000);
    benchmark::RegisterBenchmark("cpu/canvas_sprite_8_memcpy", BM_canvas_sprite_8_memcpy)->Arg(10000);
    benchmark::RegisterBenchmark("cpu/canvas_rect", BM_canvas_rect)->Arg(10000);
    benchmark::RegisterBenchmark("cpu/canvas_rect_memcpy", BM_canvas_rect_memcpy)->Arg(10000);
    benchmark::RegisterBenchmark("cpu/canvas_sprite_rotated", BM_canvas_sprite_rotated)->Arg(10000);

    RecordingReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);

    // The goal: 1.5 over memcpy of the same bytes, plus the one bind per
    // quad for textured quads; over memcpy alone they are only reported.
    std::vector<RatioPair> pairs;
    for (const char* name : {"draw_quad", "draw_quad_trans", "draw_texture", "draw_texture_trans",
                             "draw_texture_region", "draw_texture_region_trans", "canvas_sprite"})
        for (int64_t quads : QUAD_COUNTS) {
            std::string ours = std::string("cpu/") + name + "/" + std::to_string(quads);
            std::string baseline = std::string("cpu/") + name + "_memcpy/" + std::to_string(quads);
            std::string baseline_bind = std::string("cpu/") + name + "_memcpy_bind/" + std::to_string(quads);
            const bool textured = strncmp(name, "draw_texture", 12) == 0;
            pairs.push_back({ours, baseline, textured ? 0.0 : 1.5});
            if (textured) pairs.push_back({ours, baseline_bind, 1.5});
        }
    // A region costs what the whole texture costs.
    pairs.push_back({"cpu/draw_texture_region/10000", "cpu/draw_texture/10000", 1.1});
    pairs.push_back({"cpu/draw_texture_region_trans/10000", "cpu/draw_texture_trans/10000", 1.1});
    // The canvas, lookup included: 8 textures in turn, coloured rectangles,
    // and a turned sprite (its sine and cosine) against the plain one's bytes.
    pairs.push_back({"cpu/canvas_sprite_8/10000", "cpu/canvas_sprite_8_memcpy/10000", 1.5});
    pairs.push_back({"cpu/canvas_rect/10000", "cpu/canvas_rect_memcpy/10000", 1.5});
    pairs.push_back({"cpu/canvas_sprite_rotated/10000", "cpu/canvas_sprite_memcpy/10000", 0.0});
    pairs.push_back({"cpu/canvas_sprite/10000", "cpu/draw_texture_region/10000", 0.0});
    print_ratios(reporter, pairs);
    benchmark::Shutdown();
    return 0;
}
