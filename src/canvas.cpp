#include "canvas.hpp"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <numbers>

#include <glad/gl.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "batch_internal.hpp"
#include "canvas_internal.hpp"
#include "canvas_shaders.hpp"
#include "gl_loaded.hpp"
#include "quad_internal.hpp"
#include "shaders.hpp"
#include "shaders_internal.hpp"
#include "tallow.hpp"
#include "texture_objects_internal.hpp"

namespace vostrel {

RenderBatch* canvas_batch = nullptr;

// CANVAS_MAX_VERTICES: 65,536 vertices of 24 bytes, four a quad, hold
// 16,383 quads (the flush test keeps the last slots free), so a frame of
// 10,000 sprites and its HUD is one draw, and every vertex is reached by a
// 16-bit index. Larger storage would save one draw per further 16,000
// quads, little against the time that many quads take to shade, and the
// CPU writes would fall further out of the caches; every flush uploads only
// the part that was written.
static_assert(CANVAS_MAX_VERTICES / CANVAS_QUAD_VERTICES > 10000, "a canvas draw holds 10,000 quads");
static_assert(CANVAS_MAX_VERTICES <= 65536, "16-bit indices reach every vertex");

static CanvasBatchData* canvas_data(const RenderBatch* batch)
{
    return static_cast<CanvasBatchData*>(batch->data);
}

// Misuse: drawing before setup_canvas, or before create_window. The
// message names the function; a macro, so that the report does too.
#define require_canvas(message)                               \
    do {                                                      \
        if (canvas_batch == nullptr) [[unlikely]] {           \
            assert_gl_loaded();                               \
            assert(canvas_batch != nullptr && message);       \
        }                                                     \
    } while (0)

// The 1x1 opaque white texture that coloured quads and shapes sample, so
// that one program draws everything. Made here rather than by
// create_texture: it is the canvas's own and logs no line.
static Texture create_white_texture()
{
    const unsigned char white[4] = {255, 255, 255, 255};
    GLuint id = create_texture_object(GL_NEAREST);
    glTextureStorage2D(id, 1, GL_RGBA8, 1, 1);
    glTextureSubImage2D(id, 0, 0, 0, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, white);
    return id;
}

// A new draw: no unit taken, and every entry of recent out of date.
static void forget_units(CanvasBatchData* data)
{
    data->units_taken = 0;
    data->last_texture = CANVAS_NO_TEXTURE;
    data->last_unit = 0;
    // After 2^32 draws an old entry could look current: start them afresh.
    if (++data->draw == 0) {
        memset(data->recent, 0, sizeof data->recent);
        data->draw = 1;
    }
}

void setup_canvas()
{
    assert_gl_loaded();
    canvas_batch = create_canvas_batch();
}

// The layout of CanvasGpuVertex, in the batch's layout (so that its sizes
// add up to the vertex) and bound: the colour's bytes normalized, the unit
// an integer.
static void bind_canvas_attribs(RenderBatch* batch)
{
    batch_add_attrib(batch, {GL_FLOAT, sizeof(float), 2});             // position
    batch_add_colour_attrib(batch, {GL_UNSIGNED_BYTE, sizeof(uint8_t), 4});  // color
    batch_add_attrib(batch, {GL_FLOAT, sizeof(float), 2});             // uv
    batch_add_attrib(batch, {GL_UNSIGNED_INT, sizeof(uint32_t), 1});   // unit
    const GLuint vao = batch->vao;
    glVertexArrayAttribFormat(vao, 0, 2, GL_FLOAT, GL_FALSE, offsetof(CanvasGpuVertex, position));
    glVertexArrayAttribFormat(vao, 1, 4, GL_UNSIGNED_BYTE, GL_TRUE, offsetof(CanvasGpuVertex, color));
    glVertexArrayAttribFormat(vao, 2, 2, GL_FLOAT, GL_FALSE, offsetof(CanvasGpuVertex, uv));
    glVertexArrayAttribIFormat(vao, 3, 1, GL_UNSIGNED_INT, offsetof(CanvasGpuVertex, unit));
    for (GLuint location = 0; location < 4; location++) {
        glEnableVertexArrayAttrib(vao, location);
        glVertexArrayAttribBinding(vao, location, 0);
    }
    glVertexArrayVertexBuffer(vao, 0, batch->vbo, 0, sizeof(CanvasGpuVertex));
}

// A quiet form of the canvas's program: its fragment text with define set.
static uint32_t build_canvas_form(const char* fragment_text, const char* define)
{
    tw_string text = {};
    uint32_t program = 0;
    if (define_after_version(fragment_text, define, &text))
        program = build_program_quietly(CANVAS_VERTEX_TEXT, text.data);
    tw_array_free(&text);
    return program;
}

RenderBatch* create_canvas_batch()
{
    assert_gl_loaded();
    RenderBatch* batch = create_batch(sizeof(CanvasGpuVertex), CANVAS_MAX_VERTICES);

    char fragment_text[CANVAS_FRAGMENT_TEXT_SIZE];
    canvas_fragment_text(fragment_text, false, CANVAS_FIRST_UNIT, CANVAS_MAX_UNITS);
    // Fragment first, as the other batches compile theirs.
    uint32_t fragment = compile_shader_text(CANVAS_FRAGMENT_NAME, fragment_text, GL_FRAGMENT_SHADER);
    uint32_t vertex = compile_shader_text(CANVAS_VERTEX_NAME, CANVAS_VERTEX_TEXT, GL_VERTEX_SHADER);
    batch->shader = load_shader_program(vertex, fragment, 0u);

    auto* data = static_cast<CanvasBatchData*>(tw_calloc(1, sizeof(CanvasBatchData)));
    GLint units = 0;
    glGetIntegerv(GL_MAX_TEXTURE_IMAGE_UNITS, &units);
    data->max_units = units < 1 ? 1 : units > static_cast<GLint>(CANVAS_MAX_UNITS) ? CANVAS_MAX_UNITS
                                                                                      : static_cast<uint32_t>(units);
    data->white = create_white_texture();
    data->program = batch->shader;
    data->one_unit_program = build_canvas_form(fragment_text, "VOSTREL_ONE_UNIT");
    data->colour_program = build_canvas_form(fragment_text, "VOSTREL_COLOUR_ONLY");
    data->own = {data->program, data->one_unit_program, data->colour_program, data->max_units, nullptr, nullptr};
    forget_units(data);
    batch->data = data;
    batch->flush_callback = canvas_flush_callback;

    bind_canvas_attribs(batch);
    batch_index_quads(batch);
    return batch;
}

// Whether shader is one of the canvas's one-texture forms. Only they are
// swapped: a program the application set as the batch's own stays.
static bool is_one_texture_form(const CanvasBatchData* data, uint32_t shader)
{
    return shader != 0 && (shader == data->one_unit_program || shader == data->colour_program);
}

// The textures go onto their units when the draw is made, not when the
// quads are appended: whatever bound those units since (the application,
// another canvas) cannot change what this draw samples. A draw through the
// colour-only form samples nothing and binds nothing.
void canvas_flush_callback(RenderBatch* batch)
{
    CanvasBatchData* data = canvas_data(batch);
    const bool samples = data->colour_program == 0 || batch->shader != data->colour_program;
    if (data->units_taken > 0 && samples) {
        GLuint objects[CANVAS_MAX_UNITS];
        for (uint32_t unit = 0; unit < data->units_taken; unit++)
            objects[unit] = texture_object(data->unit_textures[unit]);
        glBindTextures(CANVAS_FIRST_UNIT, static_cast<GLsizei>(data->units_taken), objects);
    }
    if (data->before_draw != nullptr) data->before_draw(batch->shader, data->before_draw_context);
    // The form the draw's units chose is current: the canvas binds its units
    // itself, here, so one unit taken is one texture.
    if (is_one_texture_form(data, batch->shader)) batch->shader = data->program;
    forget_units(data);
}

void canvas_use_shading(RenderBatch* batch, const CanvasShading* shading)
{
    CanvasBatchData* data = canvas_data(batch);
    assert(batch->vertex_count == 0 && "canvas_use_shading: the batch holds vertices");
    const CanvasShading& next = shading != nullptr ? *shading : data->own;
    data->program = next.program;
    data->one_unit_program = next.one_unit_program;
    data->colour_program = next.colour_program;
    data->max_units = next.max_units < data->own.max_units ? next.max_units : data->own.max_units;
    data->before_draw = next.before_draw;
    data->before_draw_context = next.context;
    batch->shader = data->program;
    forget_units(data);
}

// A draw's first unit, of texture: the colour-only form for the white
// texture, else the one-unit form, when the batch draws with its program
// and the form was built. A second unit: the program again.
static void choose_form(RenderBatch* batch, const CanvasBatchData* data, uint32_t unit, Texture texture)
{
    if (unit > 0) {
        if (is_one_texture_form(data, batch->shader)) batch->shader = data->program;
        return;
    }
    if (batch->shader != data->program) return;
    const uint32_t form = texture == data->white && data->colour_program != 0 ? data->colour_program
                                                                              : data->one_unit_program;
    if (form != 0) batch->shader = form;
}

// The unit of a texture new to the draw's recent entries: one it holds
// already (its entry was taken by another texture), or the next free one.
// False when every unit is taken by other textures. The draw's first unit
// chooses a one-texture form of program, a second ends it.
[[gnu::noinline]] static bool search_unit(RenderBatch* batch, CanvasBatchData* data, Texture texture)
{
    uint32_t unit = 0;
    while (unit < data->units_taken && data->unit_textures[unit] != texture) unit++;
    if (unit == data->units_taken) {
        if (unit == data->max_units) return false;
        data->unit_textures[unit] = texture;
        data->units_taken++;
        choose_form(batch, data, unit, texture);
    }
    data->recent[texture % CANVAS_RECENT_SLOTS] = {texture, data->draw, unit};
    data->last_texture = texture;
    data->last_unit = unit;
    return true;
}

// The unit of texture in the current draw, for a texture other than the
// previous quad's: its recent entry, else a search of the units taken.
// False when every unit is taken by other textures.
static bool find_unit(RenderBatch* batch, CanvasBatchData* data, Texture texture)
{
    const CanvasRecentUnit& entry = data->recent[texture % CANVAS_RECENT_SLOTS];
    if (entry.texture != texture || entry.draw != data->draw) return search_unit(batch, data, texture);
    data->last_texture = texture;
    data->last_unit = entry.unit;
    return true;
}

// One vertex from its corner's lanes (x, y in the first two) and its tail:
// the colour's bits, u, v and the unit's bits.
static void write_canvas_vertex(unsigned char* out, QuadLanes corner, QuadLanes tail)
{
    memcpy(out, &corner, 2 * sizeof(float));
    store_lanes(out + offsetof(CanvasGpuVertex, color), tail);
}

// The tail of every quad writer: the draw's unit for the texture is known
// and there is room for four vertices, corners c0 to c3 in the order the
// index stream draws them (c0 c1 c2, c0 c2 c3: the triangles of the six
// vertices of quad_vertex_positions).
static void write_canvas_quad(RenderBatch* batch, const CanvasBatchData* data, QuadCorners q, vec4 tint,
                              QuadTexCoords uv)
{
    const QuadBits ends = {canvas_color_bits(tint), 0u, 0u, data->last_unit};
    const QuadLanes colour_unit = std::bit_cast<QuadLanes>(ends);
    auto* out = static_cast<unsigned char*>(batch->vertex_ptr);
    write_canvas_vertex(out + 0 * sizeof(CanvasGpuVertex), q.c0, alpha_uv_unit(colour_unit, uv.c0));
    write_canvas_vertex(out + 1 * sizeof(CanvasGpuVertex), q.c1, alpha_uv_unit(colour_unit, uv.c1));
    write_canvas_vertex(out + 2 * sizeof(CanvasGpuVertex), q.c2, alpha_uv_unit(colour_unit, uv.c2));
    write_canvas_vertex(out + 3 * sizeof(CanvasGpuVertex), q.c3, alpha_uv_unit(colour_unit, uv.c3));
    batch->vertex_ptr = out + CANVAS_QUAD_VERTICES * sizeof(CanvasGpuVertex);
    batch->vertex_count += CANVAS_QUAD_VERTICES;
}

// batch_needs_flush for the canvas, whose vertex size is never 0: the same
// answer from the counts alone, without the two products.
static bool canvas_needs_flush(const RenderBatch* batch, uint32_t vertex_add)
{
    return batch->vertex_count + vertex_add >= batch->max_vertices;
}

// Out of line, so that the common path makes no call: the draw so far goes
// to the GPU, and the quad starts the next one on its first unit. It builds
// the corners again from the caller's values, so that the common path keeps
// its own in registers instead of storing them for this call.
template <typename Corners>
[[gnu::noinline]] static void flush_then_write_quad(RenderBatch* batch, Texture texture, Corners corners, vec4 tint,
                                                    vec4 region)
{
    flush_batch_in_frame(batch);
    CanvasBatchData* data = canvas_data(batch);
    find_unit(batch, data, texture);
    write_canvas_quad(batch, data, corners(), tint, region_texcoords(region));
}

// x - x is +0, all bits zero, exactly when x is finite.
static QuadBits non_finite_bits(QuadLanes v)
{
    return std::bit_cast<QuadBits>(v - v);
}

static bool all_zero(QuadBits bits)
{
    uint64_t words[2];
    memcpy(words, &bits, sizeof words);
    return (words[0] | words[1]) == 0;
}

// Appends one quad of texture in call order, its corners q, which corners()
// builds again for the flushing path. A NaN or an infinity among the
// corners, the texture coordinates or the tint draws nothing: it makes
// their lane-wise sum NaN or infinite, as does a sum that overflows, from
// values so large that a corner would too.
template <typename Corners>
static void canvas_quad(RenderBatch* batch, Texture texture, QuadCorners q, Corners corners, vec4 tint, vec4 region)
{
    const QuadLanes sum = (q.c0 + q.c1) + (q.c2 + q.c3) + (lanes_of(region) + lanes_of(tint));
    if (!all_zero(non_finite_bits(sum))) [[unlikely]] return;

    CanvasBatchData* data = canvas_data(batch);
    // The previous quad's texture first: a run of one atlas never searches.
    if (canvas_needs_flush(batch, CANVAS_QUAD_VERTICES) ||
        (texture != data->last_texture && !find_unit(batch, data, texture)))
        return flush_then_write_quad(batch, texture, corners, tint, region);
    write_canvas_quad(batch, data, q, tint, region_texcoords(region));
}

// The columns of a quad turned by radians about its centre pos, size wide
// and high: x' = pos + R (size * corner), with R turning x towards y, which
// is clockwise on a screen whose y points down.
static QuadColumns turned_columns(vec2 pos, vec2 size, float radians)
{
    const float c = std::cos(radians);
    const float s = std::sin(radians);
    return {QuadLanes{size.x * c, size.x * s, 0.0f, 0.0f}, QuadLanes{-size.y * s, size.y * c, 0.0f, 0.0f},
            QuadLanes{0.0f, 0.0f, 1.0f, 0.0f}, QuadLanes{pos.x, pos.y, 0.0f, 0.0f}};
}

static QuadCorners corners_of(const QuadColumns& m)
{
    return {transform_corner(m, quad_vertex_positions[0]), transform_corner(m, quad_vertex_positions[1]),
            transform_corner(m, quad_vertex_positions[2]), transform_corner(m, quad_vertex_positions[5])};
}

static const vec4 WHOLE_TEXTURE = {0.0f, 0.0f, 1.0f, 1.0f};

void canvas_rect(vec2 pos, vec2 size, vec4 color)
{
    require_canvas("canvas_rect: canvas_batch is null, was setup_canvas() called?");
    auto corners = [pos, size] { return quad_rect_corners(pos, size); };
    canvas_quad(canvas_batch, canvas_data(canvas_batch)->white, corners(), corners, color, WHOLE_TEXTURE);
}

void canvas_rect_rotated(vec2 pos, vec2 size, float radians, vec4 color)
{
    require_canvas("canvas_rect_rotated: canvas_batch is null, was setup_canvas() called?");
    const QuadColumns m = turned_columns(pos, size, radians);
    auto corners = [m] { return corners_of(m); };
    canvas_quad(canvas_batch, canvas_data(canvas_batch)->white, corners(), corners, color, WHOLE_TEXTURE);
}

void canvas_sprite(Texture t, vec4 region, vec2 pos, vec2 size, vec4 tint)
{
    require_canvas("canvas_sprite: canvas_batch is null, was setup_canvas() called?");
    assert(!texture_was_destroyed(t) && "canvas_sprite: texture was destroyed");
    auto corners = [pos, size] { return quad_rect_corners(pos, size); };
    canvas_quad(canvas_batch, t, corners(), corners, tint, region);
}

void canvas_sprite_rotated(Texture t, vec4 region, vec2 pos, vec2 size, float radians, vec4 tint)
{
    require_canvas("canvas_sprite_rotated: canvas_batch is null, was setup_canvas() called?");
    assert(!texture_was_destroyed(t) && "canvas_sprite_rotated: texture was destroyed");
    const QuadColumns m = turned_columns(pos, size, radians);
    auto corners = [m] { return corners_of(m); };
    canvas_quad(canvas_batch, t, corners(), corners, tint, region);
}

vec4 texture_region(Texture t, float x, float y, float w, float h)
{
    const vec2 size = texture_size(t);
    return {x / size.x, y / size.y, (x + w) / size.x, (y + h) / size.y};
}

void canvas_line(vec2 a, vec2 b, float thickness, vec4 color)
{
    require_canvas("canvas_line: canvas_batch is null, was setup_canvas() called?");
    const float dx = b.x - a.x;
    const float dy = b.y - a.y;
    const float length = std::hypot(dx, dy);
    // Also false for NaNs; the corners test catches infinities.
    if (!(length > 0.0f) || !(thickness > 0.0f)) return;
    // The unit quad's x along a -> b, its y across, thickness wide.
    const float across = thickness / length;
    const QuadColumns m = {QuadLanes{dx, dy, 0.0f, 0.0f}, QuadLanes{-dy * across, dx * across, 0.0f, 0.0f},
                           QuadLanes{0.0f, 0.0f, 1.0f, 0.0f},
                           QuadLanes{a.x + 0.5f * dx, a.y + 0.5f * dy, 0.0f, 0.0f}};
    auto corners = [m] { return corners_of(m); };
    canvas_quad(canvas_batch, canvas_data(canvas_batch)->white, corners(), corners, color, WHOLE_TEXTURE);
}

static bool is_finite(vec2 v)
{
    return std::isfinite(v.x) && std::isfinite(v.y);
}

static bool is_finite(vec4 v)
{
    return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z) && std::isfinite(v.w);
}

CanvasQuads canvas_take_quads(RenderBatch* batch, Texture texture, uint32_t quads)
{
    CanvasBatchData* data = canvas_data(batch);
    const uint32_t vertices = quads * CANVAS_QUAD_VERTICES;
    if (canvas_needs_flush(batch, vertices) || (texture != data->last_texture && !find_unit(batch, data, texture))) {
        flush_batch_in_frame(batch);
        find_unit(batch, data, texture);
    }
    auto* out = static_cast<CanvasGpuVertex*>(batch->vertex_ptr);
    batch->vertex_ptr = out + vertices;
    batch->vertex_count += vertices;
    return {out, data->last_unit};
}

void canvas_write_triangle(RenderBatch* batch, Texture texture, const vec2 position[3], const uint32_t color[3],
                           const vec2 uv[3])
{
    const CanvasQuads room = canvas_take_quads(batch, texture, 1);
    for (int i = 0; i < 4; i++) {
        const int corner = i < 3 ? i : 2;
        room.vertices[i] = canvas_vertex(position[corner], color[corner], uv[corner], room.unit);
    }
}

// The white texture's centre, where shapes sample it.
static constexpr vec2 WHITE_CENTRE = {0.5f, 0.5f};

Texture canvas_white_texture()
{
    require_canvas("canvas_white_texture: canvas_batch is null, was setup_canvas() called?");
    return canvas_data(canvas_batch)->white;
}

static_assert(sizeof(CanvasVertex) == 32 && offsetof(CanvasVertex, color) == 8 && offsetof(CanvasVertex, uv) == 24,
              "a CanvasVertex is eight floats, read as two lanes of four");

static constexpr size_t CANVAS_QUAD_BYTES = CANVAS_QUAD_VERTICES * sizeof(CanvasGpuVertex);

// A program vertex in two lanes: x, y, red, green; blue, alpha, u, v.
struct ProgramLanes {
    QuadLanes low, high;
};

static ProgramLanes program_lanes(const CanvasVertex* v)
{
    const auto* bytes = reinterpret_cast<const unsigned char*>(v);
    return {load_lanes(bytes), load_lanes(bytes + sizeof(QuadLanes))};
}

// x - x is +0 exactly when x is finite, NaN otherwise.
static bool finite_lanes(QuadLanes x)
{
    const QuadLanes d = x - x;
#if defined(__SSE2__)
    return _mm_movemask_ps(_mm_cmpunord_ps(d, d)) == 0;
#else
    return all_zero(std::bit_cast<QuadBits>(d));
#endif
}

// The lane-wise sum of the 24 values is finite when they all are, unless
// it overflows: only then are they looked at one by one.
static bool finite_triangle(ProgramLanes a, ProgramLanes b, ProgramLanes c)
{
    if (finite_lanes((a.low + a.high) + (b.low + b.high) + (c.low + c.high))) [[likely]]
        return true;
    return finite_lanes(a.low) && finite_lanes(a.high) && finite_lanes(b.low) && finite_lanes(b.high) &&
           finite_lanes(c.low) && finite_lanes(c.high);
}

static bool finite_triangle(const CanvasVertex* a, const CanvasVertex* b, const CanvasVertex* c)
{
    return finite_triangle(program_lanes(a), program_lanes(b), program_lanes(c));
}

static QuadLanes colour_lanes(const CanvasVertex* v)
{
    return load_lanes(&v->color);
}

// The colours of a triangle's corners a, b and c as canvas_color_bits packs
// them, in lanes 0, 1 and 2 (lane 3 is left over). SSE2's saturating packs
// narrow all three at once and take anything below 0 to 0; what is above
// 1 is clamped first, as a float too large for an integer converts to the
// most negative one.
static QuadBits triangle_colour_bits(QuadLanes a, QuadLanes b, QuadLanes c)
{
#if defined(__SSE2__)
    auto bytes = [](QuadLanes v) {
        const __m128 clamped = _mm_min_ps(v, _mm_set1_ps(1.0f));
        return _mm_cvttps_epi32(_mm_add_ps(_mm_mul_ps(clamped, _mm_set1_ps(255.0f)), _mm_set1_ps(0.5f)));
    };
    return std::bit_cast<QuadBits>(
        _mm_packus_epi16(_mm_packs_epi32(bytes(a), bytes(b)), _mm_packs_epi32(bytes(c), _mm_setzero_si128())));
#else
    return QuadBits{canvas_color_bits(std::bit_cast<vec4>(a)), canvas_color_bits(std::bit_cast<vec4>(b)),
                    canvas_color_bits(std::bit_cast<vec4>(c)), 0u};
#endif
}

// A canvas vertex's last eight bytes: v's bits, then the unit's.
static uint64_t v_and_unit(const CanvasVertex* in, uint32_t unit)
{
    uint32_t v_bits;
    memcpy(&v_bits, &in->uv.y, sizeof v_bits);
    if constexpr (std::endian::native == std::endian::little) return static_cast<uint64_t>(unit) << 32 | v_bits;
    return static_cast<uint64_t>(v_bits) << 32 | unit;
}

// A canvas vertex's first sixteen bytes from a program vertex's lanes: x,
// y, the colour's bits (lane corner of colours) and u.
template <int corner>
static QuadLanes program_head(ProgramLanes v, QuadLanes colours)
{
    const QuadLanes u_colour = __builtin_shufflevector(v.high, colours, 2, 2, 4 + corner, 4 + corner);
    return __builtin_shufflevector(v.low, u_colour, 0, 1, 6, 4);
}

static void write_program_vertex(unsigned char* out, QuadLanes head, uint64_t v_unit)
{
    store_lanes(out, head);
    memcpy(out + 2 * sizeof(QuadPair), &v_unit, sizeof v_unit);
}

// Three of the program's vertices as one quad at out whose fourth corner
// repeats the third, their colours as bytes. Returns whether all their
// values are finite.
static bool write_program_quad(unsigned char* out, const CanvasVertex* a, const CanvasVertex* b,
                               const CanvasVertex* c, uint32_t unit)
{
    const ProgramLanes la = program_lanes(a), lb = program_lanes(b), lc = program_lanes(c);
    const auto colours =
        std::bit_cast<QuadLanes>(triangle_colour_bits(colour_lanes(a), colour_lanes(b), colour_lanes(c)));
    const uint64_t tail_a = v_and_unit(a, unit), tail_b = v_and_unit(b, unit), tail_c = v_and_unit(c, unit);
    const QuadLanes head_c = program_head<2>(lc, colours);
    write_program_vertex(out, program_head<0>(la, colours), tail_a);
    write_program_vertex(out + sizeof(CanvasGpuVertex), program_head<1>(lb, colours), tail_b);
    write_program_vertex(out + 2 * sizeof(CanvasGpuVertex), head_c, tail_c);
    write_program_vertex(out + 3 * sizeof(CanvasGpuVertex), head_c, tail_c);
    return finite_triangle(la, lb, lc);
}

// Three of the program's vertices as one quad; nothing when a value is not
// finite.
static void write_program_triangle(RenderBatch* batch, Texture texture, const CanvasVertex* v[3])
{
    if (!finite_triangle(v[0], v[1], v[2])) return;
    const CanvasQuads room = canvas_take_quads(batch, texture, 1);
    write_program_quad(reinterpret_cast<unsigned char*>(room.vertices), v[0], v[1], v[2], room.unit);
}

// The triangles from v into room, which has space for all of them: each
// written, then kept or written over by the next when a value is not
// finite. Returns how many were kept.
static uint32_t write_program_run(CanvasQuads room, const CanvasVertex* v, uint32_t triangles)
{
    auto* const first = reinterpret_cast<unsigned char*>(room.vertices);
    unsigned char* out = first;
    for (uint32_t i = 0; i < triangles; i++, v += 3)
        if (write_program_quad(out, v, v + 1, v + 2, room.unit)) out += CANVAS_QUAD_BYTES;
    return static_cast<uint32_t>((out - first) / CANVAS_QUAD_BYTES);
}

// The quads the current draw has room for.
static uint32_t canvas_quads_left(const RenderBatch* batch)
{
    // canvas_needs_flush: vertex_count + added < max_vertices fits.
    return (batch->max_vertices - batch->vertex_count - 1) / CANVAS_QUAD_VERTICES;
}

static constexpr uint32_t CANVAS_RUN_QUADS = CANVAS_MAX_VERTICES / 8;

void canvas_triangles(Texture t, const CanvasVertex* vertices, int count)
{
    require_canvas("canvas_triangles: canvas_batch is null, was setup_canvas() called?");
    assert(count >= 0 && count % 3 == 0 && "canvas_triangles: count is not a multiple of 3");
    const CanvasVertex* v = vertices;
    const CanvasVertex* end = vertices + count;
    while (v != end) {
        // A run starts at a triangle that is drawn, so that the room, the
        // flush and the texture's unit are taken as the triangle alone
        // would take them; the run ends where the draw is full.
        while (v != end && !finite_triangle(v, v + 1, v + 2)) v += 3;
        if (v == end) return;
        const auto left = static_cast<uint32_t>((end - v) / 3);
        const uint32_t run = std::min({left, std::max(canvas_quads_left(canvas_batch), 1u), CANVAS_RUN_QUADS});
        const CanvasQuads room = canvas_take_quads(canvas_batch, t, run);
        const uint32_t unused = run - write_program_run(room, v, run);
        canvas_batch->vertex_ptr = room.vertices + (run - unused) * CANVAS_QUAD_VERTICES;
        canvas_batch->vertex_count -= unused * CANVAS_QUAD_VERTICES;
        v += 3 * run;
    }
}

void canvas_mesh(Texture t, const CanvasVertex* vertices, int vertex_count, const uint32_t* indices, int index_count)
{
    require_canvas("canvas_mesh: canvas_batch is null, was setup_canvas() called?");
    assert(index_count >= 0 && index_count % 3 == 0 && "canvas_mesh: index_count is not a multiple of 3");
    assert(vertex_count >= 0 && "canvas_mesh: vertex_count is negative");
    const auto limit = static_cast<uint32_t>(vertex_count);
    for (int i = 0; i < index_count; i += 3) {
        const CanvasVertex* triangle[3];
        for (int k = 0; k < 3; k++) {
            assert(indices[i + k] < limit && "canvas_mesh: an index is not below vertex_count");
            triangle[k] = vertices + indices[i + k];
        }
        write_program_triangle(canvas_batch, t, triangle);
    }
}

// Three corners of the white texture, unless a corner or the colour is not
// finite (a circle's points too can overflow).
static void canvas_triangle_vertices(RenderBatch* batch, vec2 a, vec2 b, vec2 c, vec4 color)
{
    if (!is_finite(a) || !is_finite(b) || !is_finite(c) || !is_finite(color)) return;
    const uint32_t bits = canvas_color_bits(color);
    const vec2 corners[3] = {a, b, c};
    const uint32_t colors[3] = {bits, bits, bits};
    const vec2 uvs[3] = {WHITE_CENTRE, WHITE_CENTRE, WHITE_CENTRE};
    canvas_write_triangle(batch, canvas_data(batch)->white, corners, colors, uvs);
}

void canvas_triangle(vec2 a, vec2 b, vec2 c, vec4 color)
{
    require_canvas("canvas_triangle: canvas_batch is null, was setup_canvas() called?");
    canvas_triangle_vertices(canvas_batch, a, b, c, color);
}

// Enough segments that the polygon, inscribed in the circle, comes within
// half a pixel of it: its edges' midpoints lie radius * (1 - cos(pi / n))
// inside. At least 8, so that small circles look round; at most 1024, exact
// to half a pixel up to a radius of about 106,000, far wider than a window.
static constexpr int MIN_CIRCLE_SEGMENTS = 8;
static constexpr int MAX_CIRCLE_SEGMENTS = 1024;

static int circle_segments(float radius)
{
    const double ratio = 1.0 - 0.5 / static_cast<double>(radius);
    if (ratio <= 0.0) return MIN_CIRCLE_SEGMENTS;
    const double needed = std::ceil(std::numbers::pi / std::acos(ratio));
    if (needed >= MAX_CIRCLE_SEGMENTS) return MAX_CIRCLE_SEGMENTS;
    return needed <= MIN_CIRCLE_SEGMENTS ? MIN_CIRCLE_SEGMENTS : static_cast<int>(needed);
}

UnitTurns unit_turns(double start, double step)
{
    return {{static_cast<float>(std::cos(start)), static_cast<float>(std::sin(start))},
            static_cast<float>(std::cos(step)), static_cast<float>(std::sin(step))};
}

static vec2 on_circle(vec2 centre, float radius, vec2 unit)
{
    return {centre.x + radius * unit.x, centre.y + radius * unit.y};
}

// Whether the square around a circle has finite corners: if not, some of its
// points would overflow, and the circle draws nothing rather than a part.
static bool circle_fits(vec2 centre, float radius)
{
    return is_finite(vec2{centre.x - radius, centre.y - radius}) && is_finite(vec2{centre.x + radius, centre.y + radius});
}

// The triangles centre, p[i], p[i + 1] for i from 0 to n - 1, the point n
// the first again exactly, two to a quad (centre, p[i], p[i + 1], p[i + 2]);
// an odd last one has its third corner twice.
void canvas_circle(vec2 centre, float radius, vec4 color)
{
    require_canvas("canvas_circle: canvas_batch is null, was setup_canvas() called?");
    if (!is_finite(centre) || !std::isfinite(radius) || !(radius > 0.0f) || !is_finite(color)) return;
    if (!circle_fits(centre, radius)) return;
    const int n = circle_segments(radius);
    const uint32_t bits = canvas_color_bits(color);
    const Texture white = canvas_data(canvas_batch)->white;
    UnitTurns turns = unit_turns(0.0, 2.0 * std::numbers::pi / n);
    const vec2 first = on_circle(centre, radius, next_unit_turn(&turns));
    vec2 previous = first;
    for (int i = 0; i < n; i += 2) {
        const vec2 next = i + 1 == n ? first : on_circle(centre, radius, next_unit_turn(&turns));
        const vec2 after = i + 2 >= n ? (i + 2 == n ? first : next) : on_circle(centre, radius, next_unit_turn(&turns));
        const CanvasQuads room = canvas_take_quads(canvas_batch, white, 1);
        room.vertices[0] = canvas_vertex(centre, bits, WHITE_CENTRE, room.unit);
        room.vertices[1] = canvas_vertex(previous, bits, WHITE_CENTRE, room.unit);
        room.vertices[2] = canvas_vertex(next, bits, WHITE_CENTRE, room.unit);
        room.vertices[3] = canvas_vertex(after, bits, WHITE_CENTRE, room.unit);
        previous = after;
    }
}

void canvas_circle_outline(vec2 centre, float radius, float thickness, vec4 color)
{
    require_canvas("canvas_circle_outline: canvas_batch is null, was setup_canvas() called?");
    if (!is_finite(centre) || !std::isfinite(radius) || !std::isfinite(thickness) || !is_finite(color)) return;
    if (!(radius > 0.0f) || !(thickness > 0.0f)) return;
    const float outer = radius + 0.5f * thickness;
    const float inner = std::fmax(radius - 0.5f * thickness, 0.0f);
    if (!circle_fits(centre, outer)) return;
    const int n = circle_segments(outer);
    Texture white = canvas_data(canvas_batch)->white;
    UnitTurns turns = unit_turns(0.0, 2.0 * std::numbers::pi / n);
    const vec2 first = next_unit_turn(&turns);
    vec2 unit = first;
    for (int i = 0; i < n; i++) {
        const vec2 next = i + 1 == n ? first : next_unit_turn(&turns);
        const vec2 o0 = on_circle(centre, outer, unit), o1 = on_circle(centre, outer, next);
        const vec2 i0 = on_circle(centre, inner, unit), i1 = on_circle(centre, inner, next);
        // Around the segment: outer, inner, next inner, next outer.
        const QuadCorners q = {QuadLanes{o0.x, o0.y, 0.0f, 0.0f}, QuadLanes{i0.x, i0.y, 0.0f, 0.0f},
                               QuadLanes{i1.x, i1.y, 0.0f, 0.0f}, QuadLanes{o1.x, o1.y, 0.0f, 0.0f}};
        canvas_quad(canvas_batch, white, q, [q] { return q; }, color, WHOLE_TEXTURE);
        unit = next;
    }
}

void release_canvas(bool delete_gl_objects)
{
    for (uint64_t i = 0; i < batches.size; i++) {
        RenderBatch* batch = batches.data[i];
        if (batch->flush_callback != canvas_flush_callback) continue;
        CanvasBatchData* data = canvas_data(batch);
        if (is_one_texture_form(data, batch->shader)) batch->shader = data->program;
        if (delete_gl_objects) {
            if (data->one_unit_program != 0) glDeleteProgram(data->one_unit_program);
            if (data->colour_program != 0) glDeleteProgram(data->colour_program);
            glDeleteTextures(1, &data->white);
        }
        data->one_unit_program = 0;
        data->colour_program = 0;
        data->white = 0;
    }
    canvas_batch = nullptr;
}

}  // namespace vostrel
