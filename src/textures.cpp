#include "textures.hpp"

#include <algorithm>
#include <bit>
#include <cassert>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <glad/gl.h>

#include "assets_internal.hpp"
#include "batch_internal.hpp"
#include "canvas.hpp"
#include "gl_loaded.hpp"
#include "image_decode.hpp"
#include "log_internal.hpp"
#include "quad.hpp"
#include "quad_lanes.hpp"
#include "shaders.hpp"
#include "shaders_internal.hpp"
#include "tallow.hpp"
#include "textures_internal.hpp"

RenderBatch* texture_quad_batch = nullptr;
int32_t max_textures = 0;

// v = 0 on the corners with the smaller y: the image's top row lies there.
const vec2 texture_quad_texcoords[6] = {
    {0.0f, 1.0f}, {0.0f, 0.0f}, {1.0f, 0.0f}, {0.0f, 1.0f}, {1.0f, 0.0f}, {1.0f, 1.0f},
};

// The fragment shader declares one sampler per unit, 32 in all.
static constexpr int32_t MAX_TEXTURE_UNITS = 32;

void setup_textures()
{
    assert_gl_loaded();
    texture_quad_batch = create_texture_quad_batch();
    glGetIntegerv(GL_MAX_TEXTURE_IMAGE_UNITS, &max_textures);
    if (max_textures > MAX_TEXTURE_UNITS) max_textures = MAX_TEXTURE_UNITS;
}

void bind_texture_quad_attribs(RenderBatch* batch)
{
    batch_add_attrib(batch, {GL_FLOAT, sizeof(float), 3});  // Position
    batch_add_attrib(batch, {GL_FLOAT, sizeof(float), 4});  // Tint
    batch_add_attrib(batch, {GL_FLOAT, sizeof(float), 2});  // TexCoord
    batch_add_attrib(batch, {GL_FLOAT, sizeof(float), 1});  // TexID
    batch_bind_attribs(batch);
}

RenderBatch* create_texture_quad_batch()
{
    RenderBatch* batch = create_batch(sizeof(TextureQuadVertex), 2500);

    // compile_shader's reads and compiles, each text kept for the one-unit
    // form, which is built after the logged program so that its names come
    // after the program's.
    tw_string fragment_path = shader_asset_path("texture.frag");
    tw_string fragment_text = read_shader_source(fragment_path.data, GL_FRAGMENT_SHADER);
    uint32_t fragment = compile_shader_text(fragment_path.data, fragment_text.data, GL_FRAGMENT_SHADER);
    tw_string vertex_path = shader_asset_path("texture.vert");
    tw_string vertex_text = read_shader_source(vertex_path.data, GL_VERTEX_SHADER);
    uint32_t vertex = compile_shader_text(vertex_path.data, vertex_text.data, GL_VERTEX_SHADER);
    tw_array_free(&fragment_path);
    tw_array_free(&vertex_path);
    batch->shader = load_shader_program(vertex, fragment, 0u);

    auto* data = static_cast<TextureQuadBatchData*>(tw_calloc(1, sizeof(TextureQuadBatchData)));
    data->program = batch->shader;
    data->one_unit_program = build_one_unit_program(vertex_text.data, fragment_text.data);
    tw_array_free(&fragment_text);
    tw_array_free(&vertex_text);
    batch->data = data;
    batch->flush_callback = texture_flush_callback;

    bind_texture_quad_attribs(batch);
    return batch;
}

tw_array<TextureRecord> texture_records;

static void remember_texture(GLuint id, int width, int height)
{
    while (texture_records.size <= id) tw_array_push(&texture_records, TextureRecord{});
    texture_records.data[id] = {width, height, true, false, false};
}

static bool texture_is_live(Texture id)
{
    return id < texture_records.size && texture_records.data[id].live;
}

void set_render_target_texture(Texture id, bool of_target)
{
    assert(texture_is_live(id));
    texture_records.data[id].of_render_target = of_target;
}

GLuint create_texture_object(GLint filter)
{
    GLuint id = 0;
    glCreateTextures(GL_TEXTURE_2D, 1, &id);
    glTextureParameteri(id, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTextureParameteri(id, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    glTextureParameteri(id, GL_TEXTURE_MIN_FILTER, filter);
    glTextureParameteri(id, GL_TEXTURE_MAG_FILTER, filter);
    return id;
}

// One level of RGBA8 storage, filled once from rows top row first.
static void upload_texture(GLuint id, int width, int height, const unsigned char* rgba)
{
    glTextureStorage2D(id, 1, GL_RGBA8, width, height);
    glTextureSubImage2D(id, 0, 0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, rgba);
    remember_texture(id, width, height);
}

[[noreturn]] static void texture_load_failed(GLuint id, const char* path, const char* reason)
{
    printf("[Texture %d, %s] Failed to load image data: %s\n", id, path, reason);
    exit(-1);
}

// The most pixels an image file may decode to; set_image_pixel_limit.
static uint64_t image_pixel_limit = DEFAULT_IMAGE_PIXEL_LIMIT;

void set_image_pixel_limit(uint64_t pixels)
{
    image_pixel_limit = pixels;
    set_image_decode_pixel_limit(pixels);
}

// The most pixels a loaded texture can have: the pixel limit, or the GL's
// side limit squared where that is less.
static uint64_t most_image_pixels(GLint texture_limit)
{
    uint64_t side = texture_limit > 0 ? static_cast<uint64_t>(texture_limit) : 0;
    if (side > (uint64_t{1} << 20)) side = uint64_t{1} << 20;
    return std::min(image_pixel_limit, side * side);
}

// A limit derived from the largest image: the most bytes a legitimate file
// of it can take. Uncompressed 16-bit RGBA (a PNG in stored deflate
// blocks) is 8 bytes a pixel, plus a filter byte a row; the rest is room
// for headers and metadata chunks (colour profiles, text, EXIF). Past it,
// the file is refused before it fills memory.
static uint64_t image_file_limit(GLint texture_limit)
{
    uint64_t pixels = most_image_pixels(texture_limit);
    uint64_t rows = std::min<uint64_t>(pixels, texture_limit > 0 ? static_cast<uint64_t>(texture_limit) : 0);
    return 8 * pixels + rows + 16 * 1024 * 1024;
}

// The whole file, regular or not (a pipe, a FIFO, a file of /proc), read
// once: every check and the decode see the same bytes. Returns null with
// the bytes in *bytes and their count in *size, or the reason to refuse
// the file.
static const char* read_image_file(FILE* file, uint64_t limit, unsigned char** bytes, size_t* size)
{
    tw_string data = {};
    TwReadEnd end = tw_read_stream_at_most(file, &data, limit);
    if (end != TW_READ_WHOLE) {
        tw_array_free(&data);
        return end == TW_READ_FAILED ? "can't read" : "file is larger than any texture's image";
    }
    *bytes = reinterpret_cast<unsigned char*>(data.data);
    *size = static_cast<size_t>(data.size);
    return nullptr;
}

// Width and height from the header, before any pixel is allocated: both
// positive and within the GL limit, or the reason to refuse the image.
static bool image_fits_texture(int64_t image_width, int64_t image_height, GLint limit, char* reason)
{
    auto width = static_cast<long long>(image_width);
    auto height = static_cast<long long>(image_height);
    if (width <= 0 || height <= 0) {
        snprintf(reason, IMAGE_REASON_SIZE, "image is %lldx%lld, which has no pixels", width, height);
        return false;
    }
    if (width > limit || height > limit) {
        snprintf(reason, IMAGE_REASON_SIZE, "image is %lldx%lld, larger than GL_MAX_TEXTURE_SIZE %d", width,
                 height, limit);
        return false;
    }
    return true;
}

// Checked from the header like the size, before any pixel is allocated.
static bool image_within_pixel_limit(int64_t width, int64_t height, char* reason)
{
    uint64_t pixels = static_cast<uint64_t>(width) * static_cast<uint64_t>(height);
    if (pixels <= image_pixel_limit) return true;
    snprintf(reason, IMAGE_REASON_SIZE,
             "image is %lldx%lld, %llu pixels, more than the limit of %llu set by set_image_pixel_limit",
             static_cast<long long>(width), static_cast<long long>(height), static_cast<unsigned long long>(pixels),
             static_cast<unsigned long long>(image_pixel_limit));
    return false;
}

// Reads and decodes the file at path into RGBA pixels, top row first;
// returns null with the pixels in *rgba, or the reason, written to reason.
static const char* load_image_pixels(const char* path, GLint limit, ImageHeader* header, unsigned char** rgba,
                                     char* reason)
{
    FILE* file = fopen(path, "rb");
    if (file == nullptr) return "can't fopen";
    unsigned char* bytes = nullptr;
    size_t size = 0;
    const char* read_failure = read_image_file(file, image_file_limit(limit), &bytes, &size);
    fclose(file);
    if (read_failure != nullptr) return read_failure;

    bool decoded = false;
    if (read_image_header(bytes, size, header, reason) &&
        image_fits_texture(header->width, header->height, limit, reason) &&
        image_within_pixel_limit(header->width, header->height, reason) &&
        image_file_holds_pixels(bytes, size, *header, reason)) {
        size_t texels = static_cast<size_t>(header->width) * static_cast<size_t>(header->height);
        *rgba = static_cast<unsigned char*>(tw_calloc(texels, 4));
        decoded = decode_image(bytes, size, header, *rgba, reason);
        if (!decoded) free(*rgba);
    }
    free(bytes);
    return decoded ? nullptr : reason;
}

Texture load_texture(const char* path)
{
    assert_gl_loaded();
    GLuint id = create_texture_object(GL_LINEAR);

    GLint limit = 0;
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &limit);

    ImageHeader header = {};
    unsigned char* rgba = nullptr;
    char reason[IMAGE_REASON_SIZE] = "";
    if (const char* failure = load_image_pixels(path, limit, &header, &rgba, reason))
        texture_load_failed(id, path, failure);

    auto width = static_cast<int>(header.width);
    auto height = static_cast<int>(header.height);
    upload_texture(id, width, height, rgba);
    free(rgba);

    log_success("[Texture %d, %s] Loaded successfully (%dx%d, %d channels)\n", id, path, width, height,
           header.channels);
    return id;
}

// The name create_texture's log lines give as the texture's source.
static const char* const MEMORY_SOURCE = "memory";

Texture create_texture(int width, int height, const unsigned char* rgba)
{
    assert_gl_loaded();
    GLuint id = create_texture_object(GL_LINEAR);
    GLint limit = 0;
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &limit);

    char reason[IMAGE_REASON_SIZE];
    if (width <= 0 || height <= 0) {
        snprintf(reason, sizeof reason, "size %dx%d is not positive", width, height);
        texture_load_failed(id, MEMORY_SOURCE, reason);
    }
    if (!image_fits_texture(width, height, limit, reason)) texture_load_failed(id, MEMORY_SOURCE, reason);
    if (rgba == nullptr) {
        snprintf(reason, sizeof reason, "no pixels (null) for %dx%d", width, height);
        texture_load_failed(id, MEMORY_SOURCE, reason);
    }

    upload_texture(id, width, height, rgba);
    log_success("[Texture %d, %s] Loaded successfully (%dx%d, %d channels)\n", id, MEMORY_SOURCE, width, height, 4);
    return id;
}

Texture create_blank_texture(int width, int height)
{
    GLuint id = create_texture_object(GL_LINEAR);
    glTextureParameteri(id, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTextureParameteri(id, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glTextureStorage2D(id, 1, GL_RGBA8, width, height);
    // Null data clears every texel to zeros.
    glClearTexImage(id, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    remember_texture(id, width, height);
    return id;
}

// Draws what the textured batch and the canvas hold, before a change to a
// texture their quads may use. Which textures they use is not looked up.
static void flush_pending_texture_quads()
{
    if (texture_quad_batch != NULL && texture_quad_batch->vertex_count > 0) flush_batch(texture_quad_batch);
    if (canvas_batch != NULL && canvas_batch->vertex_count > 0) flush_batch(canvas_batch);
}

void set_texture_filter(Texture id, int filter)
{
    assert(texture_is_live(id) && "set_texture_filter: texture was destroyed or never made");
    assert((filter == TEXTURE_FILTER_LINEAR || filter == TEXTURE_FILTER_NEAREST) &&
           "set_texture_filter: filter is neither TEXTURE_FILTER_LINEAR nor TEXTURE_FILTER_NEAREST");
    flush_pending_texture_quads();
    GLint gl_filter = filter == TEXTURE_FILTER_NEAREST ? GL_NEAREST : GL_LINEAR;
    glTextureParameteri(id, GL_TEXTURE_MIN_FILTER, gl_filter);
    glTextureParameteri(id, GL_TEXTURE_MAG_FILTER, gl_filter);
}

vec2 texture_size(Texture id)
{
    assert(texture_is_live(id) && "texture_size: texture was destroyed or never made");
    const TextureRecord& record = texture_records.data[id];
    return {static_cast<float>(record.width), static_cast<float>(record.height)};
}

void destroy_texture(Texture id)
{
    assert(texture_is_live(id) && "destroy_texture: texture was destroyed or never made");
    assert(!texture_records.data[id].of_render_target &&
           "destroy_texture: the texture of a render target, which destroy_render_target frees with the target");
    flush_pending_texture_quads();
    glDeleteTextures(1, &id);
    // Deleting a bound texture leaves its units with none.
    for (Texture& held : unit_textures)
        if (held == id) held = 0;
    texture_records.data[id].live = false;
    texture_records.data[id].destroyed = true;
}

// A quad needs a flush first when the batch is full or out of units.
static bool texture_batch_needs_flush(const RenderBatch* batch)
{
    const auto* data = static_cast<const TextureQuadBatchData*>(batch->data);
    return batch_needs_flush_inline(batch, 6) || data->texture_index >= static_cast<float>(max_textures);
}

// The next unit of the batch, for a quad that has room after any flush.
// Every quad takes a new unit, even for a texture bound already: no lookup.
static uint32_t take_texture_unit(RenderBatch* batch)
{
    auto* data = static_cast<TextureQuadBatchData*>(batch->data);
    auto unit = static_cast<uint32_t>(data->texture_index);
    data->texture_index += 1.0f;
    return unit;
}

static QuadTexCoords whole_texture_texcoords()
{
    const vec2* uv = texture_quad_texcoords;
    return {uv_lanes_of(uv[0]), uv_lanes_of(uv[1]), uv_lanes_of(uv[2]), uv_lanes_of(uv[5])};
}

// Writes the six vertices at vertex_ptr, notes the quad's texture for the
// one-texture path, binds it to the quad's unit, and only then counts the
// vertices as the batch's: the bind is the last call, so no value but the
// batch and its vertex pointer lives through it. Inlined into each writer:
// as a call, GCC passed the corners through the stack and read them back
// at once, a store-forwarding stall for every one of them.
[[gnu::always_inline]] inline static void write_texture_quad(RenderBatch* batch, QuadCorners q, vec4 tint,
                                                             uint32_t unit, Texture texture, QuadTexCoords uv)
{
    auto* out = static_cast<unsigned char*>(batch->vertex_ptr);
    write_texture_vertices(out, q, tint, static_cast<float>(unit), uv);
    const auto* data = static_cast<const TextureQuadBatchData*>(batch->data);
    note_unit_texture(batch, data->program, data->one_unit_program, unit, texture);
    bind_texture_unit(unit, texture);
    batch->vertex_ptr = out + 6 * sizeof(TextureQuadVertex);
    batch->vertex_count += 6;
}

static const vec4 WHOLE_TEXTURE = {0.0f, 0.0f, 1.0f, 1.0f};

// The flushing branches of the writers below, kept out of line so that the
// common path makes no call and keeps its values in registers. The flush
// leaves the program and vertex array bound for the next flush of the
// frame: on Mesa's llvmpipe each rebind of either copies the whole fragment
// state into fresh memory, 40 to 50 us for each of the 313 draws of 10,000
// textured quads. flush() unbinds at the frame's end. The whole texture
// goes through region_texcoords(WHOLE_TEXTURE), which gives the very bits of
// whole_texture_texcoords.
[[gnu::noinline]] static void flush_then_write_rect(RenderBatch* batch, Texture texture, vec4 region, vec2 pos,
                                                    vec2 size, vec4 tint)
{
    flush_batch_in_frame(batch);
    uint32_t unit = take_texture_unit(batch);
    write_texture_quad(batch, quad_rect_corners(pos, size), tint, unit, texture, region_texcoords(region));
}

[[gnu::noinline]] static void flush_then_write_transformed(RenderBatch* batch, Texture texture, vec4 region,
                                                           mat4 transform, vec4 tint)
{
    flush_batch_in_frame(batch);
    uint32_t unit = take_texture_unit(batch);
    write_texture_quad(batch, quad_transform_corners(transform), tint, unit, texture, region_texcoords(region));
}

// batch_draw_texture with draw_texture's matrix, which it never builds.
static void batch_draw_texture_rect(RenderBatch* batch, Texture texture, vec2 pos, vec2 size, vec4 tint)
{
    if (texture_batch_needs_flush(batch)) return flush_then_write_rect(batch, texture, WHOLE_TEXTURE, pos, size, tint);
    uint32_t unit = take_texture_unit(batch);
    write_texture_quad(batch, quad_rect_corners(pos, size), tint, unit, texture, whole_texture_texcoords());
}

// The matrix path of draw_texture, out of the fast path's way.
[[gnu::noinline, gnu::cold]] static void draw_texture_by_matrix(Texture id, vec2 pos, vec2 size, vec4 tint)
{
    mat4 transform = mat4Multiply(mat4Scale(size.x, size.y, 1.0f), mat4Translate(pos.x, pos.y, 0.0f));
    draw_texture_trans(id, transform, tint);
}

void draw_texture(Texture id, vec2 pos, vec2 size, vec4 tint)
{
    assert(!texture_was_destroyed(id) && "draw_texture: texture was destroyed");
    // Input that is not finite goes through the matrix. Misuse is checked
    // on that branch too, here, so that its report names draw_texture.
    if (texture_quad_batch != NULL && quad_rect_is_finite(pos, size)) {
        batch_draw_texture_rect(texture_quad_batch, id, pos, size, tint);
    } else {
        assert(texture_quad_batch != NULL && "texture_quad_batch is null, was setup_textures() called?");
        draw_texture_by_matrix(id, pos, size, tint);
    }
}

void draw_texture_trans(Texture id, mat4 transform, vec4 tint)
{
    assert(!texture_was_destroyed(id) && "draw_texture_trans: texture was destroyed");
    assert(texture_quad_batch != NULL && "texture_quad_batch is null, was setup_textures() called?");
    batch_draw_texture(texture_quad_batch, id, transform, tint);
}

void batch_draw_texture(RenderBatch* batch, Texture texture, mat4 transform, vec4 color)
{
    assert(!texture_was_destroyed(texture) && "batch_draw_texture: texture was destroyed");
    if (texture_batch_needs_flush(batch))
        return flush_then_write_transformed(batch, texture, WHOLE_TEXTURE, transform, color);
    uint32_t unit = take_texture_unit(batch);
    write_texture_quad(batch, quad_transform_corners(transform), color, unit, texture, whole_texture_texcoords());
}

// Whether the units 0 to units - 1 hold one texture, as the library bound them.
static bool units_hold_one_texture(uint32_t units)
{
    if (units > LIBRARY_TEXTURE_UNITS) return false;
    for (uint32_t unit = 1; unit < units; unit++)
        if (unit_textures[unit] != unit_textures[0]) return false;
    return true;
}

void texture_flush_callback(RenderBatch* batch)
{
    auto* data = static_cast<TextureQuadBatchData*>(batch->data);
    auto units = static_cast<uint32_t>(data->texture_index);
    data->texture_index = 0.0f;
    settle_one_unit_program(batch, data->program, data->one_unit_program, units_hold_one_texture(units));
}

Texture unit_textures[LIBRARY_TEXTURE_UNITS] = {};

uint32_t build_one_unit_program(const char* vertex_text, const char* fragment_text)
{
    tw_string one_unit_text = {};
    uint32_t program = 0;
    if (define_after_version(fragment_text, "VOSTREL_ONE_UNIT", &one_unit_text))
        program = build_program_quietly(vertex_text, one_unit_text.data);
    tw_array_free(&one_unit_text);
    return program;
}

void settle_one_unit_program(RenderBatch* batch, uint32_t program, uint32_t one_unit_program, bool one_texture)
{
    if (one_unit_program == 0 || batch->shader != one_unit_program) return;
    if (!one_texture) glUseProgram(program);
    batch->shader = program;
}

static void batch_draw_texture_region_rect(RenderBatch* batch, Texture texture, vec4 region, vec2 pos, vec2 size,
                                           vec4 tint)
{
    if (texture_batch_needs_flush(batch)) return flush_then_write_rect(batch, texture, region, pos, size, tint);
    uint32_t unit = take_texture_unit(batch);
    write_texture_quad(batch, quad_rect_corners(pos, size), tint, unit, texture, region_texcoords(region));
}

[[gnu::noinline, gnu::cold]] static void draw_texture_region_by_matrix(Texture id, vec4 region, vec2 pos,
                                                                       vec2 size, vec4 tint)
{
    mat4 transform = mat4Multiply(mat4Scale(size.x, size.y, 1.0f), mat4Translate(pos.x, pos.y, 0.0f));
    draw_texture_region_trans(id, region, transform, tint);
}

void draw_texture_region(Texture id, vec4 region, vec2 pos, vec2 size, vec4 tint)
{
    assert(!texture_was_destroyed(id) && "draw_texture_region: texture was destroyed");
    if (texture_quad_batch != NULL && quad_rect_is_finite(pos, size)) {
        batch_draw_texture_region_rect(texture_quad_batch, id, region, pos, size, tint);
    } else {
        assert(texture_quad_batch != NULL && "texture_quad_batch is null, was setup_textures() called?");
        draw_texture_region_by_matrix(id, region, pos, size, tint);
    }
}

void draw_texture_region_trans(Texture id, vec4 region, mat4 transform, vec4 tint)
{
    assert(!texture_was_destroyed(id) && "draw_texture_region_trans: texture was destroyed");
    assert(texture_quad_batch != NULL && "texture_quad_batch is null, was setup_textures() called?");
    batch_draw_texture_region(texture_quad_batch, id, region, transform, tint);
}

void batch_draw_texture_region(RenderBatch* batch, Texture texture, vec4 region, mat4 transform, vec4 color)
{
    assert(!texture_was_destroyed(texture) && "batch_draw_texture_region: texture was destroyed");
    if (texture_batch_needs_flush(batch))
        return flush_then_write_transformed(batch, texture, region, transform, color);
    uint32_t unit = take_texture_unit(batch);
    write_texture_quad(batch, quad_transform_corners(transform), color, unit, texture, region_texcoords(region));
}
