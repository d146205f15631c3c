#include "textures.hpp"

#include <bit>
#include <cassert>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <glad/gl.h>
#include <stb_image.h>

#include "batch_internal.hpp"
#include "gl_loaded.hpp"
#include "quad.hpp"
#include "quad_lanes.hpp"
#include "shaders.hpp"
#include "tallow.hpp"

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

RenderBatch* create_texture_quad_batch()
{
    RenderBatch* batch = create_batch(sizeof(TextureQuadVertex), 2500);

    uint32_t fragment = compile_shader("assets/texture.frag", GL_FRAGMENT_SHADER);
    uint32_t vertex = compile_shader("assets/texture.vert", GL_VERTEX_SHADER);
    batch->shader = load_shader_program(vertex, fragment, 0u);

    batch->data = tw_calloc(1, sizeof(TextureQuadBatchData));
    batch->flush_callback = texture_flush_callback;

    batch_add_attrib(batch, {GL_FLOAT, sizeof(float), 3});  // Position
    batch_add_attrib(batch, {GL_FLOAT, sizeof(float), 4});  // Tint
    batch_add_attrib(batch, {GL_FLOAT, sizeof(float), 2});  // TexCoord
    batch_add_attrib(batch, {GL_FLOAT, sizeof(float), 1});  // TexID
    batch_bind_attribs(batch);
    return batch;
}

// What the library keeps of each texture it made, indexed by the texture's
// name (drivers hand out small consecutive names).
struct TextureRecord {
    int width;
    int height;
    bool live;  // made and not destroyed
};
static tw_array<TextureRecord> texture_records;

static void remember_texture(GLuint id, int width, int height)
{
    while (texture_records.size <= id) tw_array_push(&texture_records, TextureRecord{});
    texture_records.data[id] = {width, height, true};
}

static bool texture_is_live(Texture id)
{
    return id < texture_records.size && texture_records.data[id].live;
}

// A new texture object as every texture starts: clamped at its edges,
// filtered linearly.
static GLuint create_texture_object()
{
    GLuint id = 0;
    glCreateTextures(GL_TEXTURE_2D, 1, &id);
    glTextureParameteri(id, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTextureParameteri(id, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    glTextureParameteri(id, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTextureParameteri(id, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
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

static bool fits_texture_limit(int width, int height, GLint limit)
{
    return width <= limit && height <= limit;
}

// An image larger than the GL limit cannot become a texture; refuse it
// rather than upload nothing and report success.
[[noreturn]] static void refuse_oversized(GLuint id, const char* path, int width, int height, GLint limit)
{
    char reason[128];
    snprintf(reason, sizeof reason, "image is %dx%d, larger than GL_MAX_TEXTURE_SIZE %d", width,
             height, limit);
    texture_load_failed(id, path, reason);
}

// The decoder reads the image file through these. Some of its readers (raw
// PNM and TGA pixels) ignore a short read and keep the bytes they asked
// for, so what the file cannot give is written as zeros: a truncated file
// decodes with black pixels where data is missing, never with memory left
// over from earlier allocations. Such reads are never larger than the
// image's pixels, which bounds the zeros; a larger read comes from a length
// in the file (a PNG chunk), whose reader checks it, and is not filled.
struct ImageFile {
    FILE* file;
    size_t zero_fill_limit;
};

static int read_image_file(void* user, char* data, int size)
{
    auto* image = static_cast<ImageFile*>(user);
    size_t got = fread(data, 1, static_cast<size_t>(size), image->file);
    size_t missing = static_cast<size_t>(size) - got;
    if (missing <= image->zero_fill_limit) memset(data + got, 0, missing);
    return static_cast<int>(got);
}

static void skip_image_file(void* user, int bytes)
{
    fseek(static_cast<ImageFile*>(user)->file, bytes, SEEK_CUR);
}

static int image_file_ended(void* user)
{
    FILE* file = static_cast<ImageFile*>(user)->file;
    return feof(file) || ferror(file);
}

static const stbi_io_callbacks image_file_callbacks = {read_image_file, skip_image_file, image_file_ended};

// The decoder fills each Huffman table of a JPEG into room for 256 codes
// without checking that the table declares no more: a file may declare
// thousands and have it write past the table. Such a file is corrupt, so
// its tables are walked here first, segment by segment as the decoder
// reads them. Returns the reason to refuse the file, or null.
static const char* jpeg_decode_hazard(const unsigned char* bytes, size_t size, size_t pos)
{
    auto at = [&](size_t i) -> unsigned { return i < size ? bytes[i] : 0u; };
    while (pos + 1 < size) {
        // Anything but 0xFF between segments is skipped, as the decoder does.
        if (at(pos) != 0xFF) {
            pos++;
            continue;
        }
        while (at(pos) == 0xFF && pos + 1 < size) pos++;
        unsigned marker = at(pos++);
        if (marker == 0xD9) break;  // end of image
        if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7)) continue;
        size_t length = at(pos) << 8 | at(pos + 1);
        if (marker == 0xC4) {
            long left = static_cast<long>(length) - 2;
            size_t table = pos + 2;
            while (left > 0 && table < size) {
                unsigned codes = 0;
                for (size_t i = 1; i <= 16; i++) codes += at(table + i);
                if (codes > 256) return "bad DHT header";
                left -= 17 + static_cast<long>(codes);
                table += 17 + codes;
            }
        }
        pos += length;
        if (marker == 0xDA) {
            // Entropy-coded data runs to the next 0xFF that is neither a
            // stuffed zero nor a restart marker.
            while (pos + 1 < size && !(at(pos) == 0xFF && at(pos + 1) != 0x00 &&
                                       (at(pos + 1) < 0xD0 || at(pos + 1) > 0xD7)))
                pos++;
        }
    }
    return nullptr;
}

// The decoder reads the numbers of a PNM header into an int with no check
// for overflow. Returns false when width, height or maximum value would
// not fit, reading the header as the decoder does.
static bool pnm_header_numbers_fit(const unsigned char* bytes, size_t size)
{
    size_t pos = 2;  // past "P5" or "P6"
    auto is_space = [](unsigned char c) { return c == ' ' || (c >= '\t' && c <= '\r'); };
    for (int number = 0; number < 3; number++) {
        // Whitespace, and comments from '#' to the end of the line.
        for (;;) {
            while (pos < size && is_space(bytes[pos])) pos++;
            if (pos >= size || bytes[pos] != '#') break;
            while (pos < size && bytes[pos] != '\n' && bytes[pos] != '\r') pos++;
        }
        int64_t value = 0;
        for (; pos < size && bytes[pos] >= '0' && bytes[pos] <= '9'; pos++) {
            value = value * 10 + (bytes[pos] - '0');
            if (value > INT32_MAX) return false;
        }
    }
    return true;
}

const char* image_decode_hazard(const unsigned char* bytes, size_t size)
{
    // A JPEG starts with its start-of-image marker, 0xFF 0xD8, which the
    // decoder finds after any number of 0xFF fill bytes.
    size_t soi = 0;
    while (soi < size && bytes[soi] == 0xFF) soi++;
    if (soi > 0 && soi < size && bytes[soi] == 0xD8) return jpeg_decode_hazard(bytes, size, soi + 1);
    if (size >= 2 && bytes[0] == 'P' && (bytes[1] == '5' || bytes[1] == '6') && !pnm_header_numbers_fit(bytes, size))
        return "integer parse overflow";
    return nullptr;
}

// Reads the whole file of a JPEG or PNM to look for what the decoder does
// not check: the reason the file is refused, or null.
static const char* image_file_decode_hazard(FILE* file)
{
    unsigned char magic[2] = {0, 0};
    bool checked = fread(magic, 1, 2, file) == 2 &&
                   (magic[0] == 0xFF || (magic[0] == 'P' && (magic[1] == '5' || magic[1] == '6')));
    if (!checked || fseek(file, 0, SEEK_END) != 0) return nullptr;
    long end = ftell(file);
    if (end <= 0) return nullptr;
    auto size = static_cast<size_t>(end);
    auto* bytes = static_cast<unsigned char*>(tw_calloc(size, 1));
    rewind(file);
    size = fread(bytes, 1, size, file);
    const char* hazard = image_decode_hazard(bytes, size);
    free(bytes);
    return hazard;
}

// Grey, grey and alpha, or RGB pixels as RGBA: grey fills red, green and
// blue; a missing alpha is opaque.
static unsigned char* expand_to_rgba(const unsigned char* pixels, int width, int height, int channels)
{
    size_t count = static_cast<size_t>(width) * static_cast<size_t>(height);
    auto* rgba = static_cast<unsigned char*>(tw_calloc(count, 4));
    for (size_t i = 0; i < count; i++) {
        const unsigned char* in = pixels + i * static_cast<size_t>(channels);
        unsigned char* out = rgba + i * 4;
        bool grey = channels < 3;
        out[0] = in[0];
        out[1] = grey ? in[0] : in[1];
        out[2] = grey ? in[0] : in[2];
        out[3] = channels == 2 ? in[1] : channels == 4 ? in[3] : 255;
    }
    return rgba;
}

Texture load_texture(const char* path)
{
    assert_gl_loaded();
    GLuint id = create_texture_object();

    GLint limit = 0;
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &limit);

    FILE* file = fopen(path, "rb");
    if (file == nullptr) texture_load_failed(id, path, "can't fopen");
    if (const char* hazard = image_file_decode_hazard(file)) {
        fclose(file);
        texture_load_failed(id, path, hazard);
    }

    // Read the header first: an oversized image is refused before the
    // decoder allocates its pixels.
    rewind(file);
    int width = 0;
    int height = 0;
    int channels = 0;
    // The header readers use only what they get; no zeros are needed yet.
    ImageFile image = {file, 0};
    if (!stbi_info_from_callbacks(&image_file_callbacks, &image, &width, &height, &channels)) {
        fclose(file);
        texture_load_failed(id, path, stbi_failure_reason());
    }
    if (!fits_texture_limit(width, height, limit)) {
        fclose(file);
        refuse_oversized(id, path, width, height, limit);
    }

    // Rows arrive top row first and are not flipped. The decoder is asked
    // for the file's own channels and the expansion to RGBA is done here:
    // its own expansion of 16-bit PNM files reads past the decoded pixels.
    // Up to two bytes a sample, for 16-bit files.
    image.zero_fill_limit = static_cast<size_t>(width) * static_cast<size_t>(height) * static_cast<size_t>(channels) * 2;
    rewind(file);
    unsigned char* pixels = stbi_load_from_callbacks(&image_file_callbacks, &image, &width, &height, &channels, 0);
    fclose(file);
    if (pixels == nullptr) texture_load_failed(id, path, stbi_failure_reason());
    // The file may have changed since its header was read.
    if (!fits_texture_limit(width, height, limit)) {
        stbi_image_free(pixels);
        refuse_oversized(id, path, width, height, limit);
    }
    unsigned char* rgba = channels == 4 ? pixels : expand_to_rgba(pixels, width, height, channels);

    upload_texture(id, width, height, rgba);
    if (rgba != pixels) free(rgba);
    stbi_image_free(pixels);

    printf("[Texture %d, %s] Loaded successfully (%dx%d, %d channels)\n", id, path, width, height,
           channels);
    return id;
}

// The name create_texture's log lines give as the texture's source.
static const char* const MEMORY_SOURCE = "memory";

Texture create_texture(int width, int height, const unsigned char* rgba)
{
    assert_gl_loaded();
    GLuint id = create_texture_object();
    GLint limit = 0;
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &limit);

    char reason[128];
    if (width <= 0 || height <= 0) {
        snprintf(reason, sizeof reason, "size %dx%d is not positive", width, height);
        texture_load_failed(id, MEMORY_SOURCE, reason);
    }
    if (!fits_texture_limit(width, height, limit)) refuse_oversized(id, MEMORY_SOURCE, width, height, limit);
    if (rgba == nullptr) {
        snprintf(reason, sizeof reason, "no pixels (null) for %dx%d", width, height);
        texture_load_failed(id, MEMORY_SOURCE, reason);
    }

    upload_texture(id, width, height, rgba);
    printf("[Texture %d, %s] Loaded successfully (%dx%d, %d channels)\n", id, MEMORY_SOURCE, width, height, 4);
    return id;
}

// Draws what the textured batch holds, before a change to a texture its
// quads may use. Which textures they use is not looked up.
static void flush_pending_texture_quads()
{
    if (texture_quad_batch != NULL && texture_quad_batch->vertex_count > 0) flush_batch(texture_quad_batch);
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
    flush_pending_texture_quads();
    glDeleteTextures(1, &id);
    texture_records.data[id].live = false;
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

// The last lanes of a vertex: the tint's alpha, u, v and the unit. The
// texture coordinate goes in by its bits, into the lanes that hold +0.
static QuadLanes alpha_uv_unit(QuadLanes alpha_0_0_unit, QuadLanes uv_lanes)
{
    return std::bit_cast<QuadLanes>(std::bit_cast<QuadBits>(alpha_0_0_unit) | std::bit_cast<QuadBits>(uv_lanes));
}

// The texture coordinates of a quad's four corners (as in QuadCorners), each
// in lanes 1 and 2 with +0 around them, as alpha_uv_unit takes them.
struct QuadTexCoords {
    QuadLanes c0, c1, c2, c3;
};

static QuadLanes uv_lanes_of(vec2 uv)
{
    return QuadLanes{0.0f, uv.x, uv.y, 0.0f};
}

static QuadTexCoords whole_texture_texcoords()
{
    const vec2* uv = texture_quad_texcoords;
    return {uv_lanes_of(uv[0]), uv_lanes_of(uv[1]), uv_lanes_of(uv[2]), uv_lanes_of(uv[5])};
}

// Lanes 1 and 2 of v, with +0 in lanes 0 and 3.
static QuadLanes middle_lanes(QuadLanes v)
{
    const QuadBits mask = {0u, ~0u, ~0u, 0u};
    return std::bit_cast<QuadLanes>(std::bit_cast<QuadBits>(v) & mask);
}

// Each corner takes the region's edge on its side: u0 at the smaller x, v0
// at the smaller y, so the whole texture (0, 0, 1, 1) gives exactly
// whole_texture_texcoords.
static QuadTexCoords region_texcoords(vec4 region)
{
    const QuadLanes r = lanes_of(region);  // u0 v0 u1 v1
    // Shuffles of the one register, then the outer lanes cleared: GCC
    // moves lanes through memory when a shuffle also takes zeros.
    return {middle_lanes(__builtin_shufflevector(r, r, 0, 0, 3, 0)),   // u0 v1
            middle_lanes(__builtin_shufflevector(r, r, 0, 0, 1, 0)),   // u0 v0
            middle_lanes(__builtin_shufflevector(r, r, 0, 2, 1, 0)),   // u1 v0
            middle_lanes(__builtin_shufflevector(r, r, 0, 2, 3, 0))};  // u1 v1
}

// Per vertex one store of the corner's lanes, one of the tint over the
// unused lane, and one of the tint's alpha again with the texture
// coordinate and the unit, so that no store reaches past the vertex.
static void write_texture_vertex(unsigned char* out, QuadLanes corner, QuadLanes rgba, QuadLanes tail)
{
    store_lanes(out, corner);
    store_lanes(out + offsetof(TextureQuadVertex, Tint), rgba);
    store_lanes(out + offsetof(TextureQuadVertex, TexCoord) - sizeof(float), tail);
}

// Writes the six vertices at vertex_ptr, binds the texture to the quad's
// unit, and only then counts the vertices as the batch's: the bind is the
// last call, so no value has to live through it.
static void write_texture_quad(RenderBatch* batch, QuadCorners q, vec4 tint, uint32_t unit, Texture texture,
                               QuadTexCoords uv)
{
    auto* out = static_cast<unsigned char*>(batch->vertex_ptr);
    const QuadLanes rgba = lanes_of(tint);
    const auto unit_number = static_cast<float>(unit);
    const QuadLanes ends = __builtin_shufflevector(rgba, QuadLanes{0.0f, 0.0f, 0.0f, unit_number}, 3, 4, 5, 7);
    write_texture_vertex(out + 0 * sizeof(TextureQuadVertex), q.c0, rgba, alpha_uv_unit(ends, uv.c0));
    write_texture_vertex(out + 1 * sizeof(TextureQuadVertex), q.c1, rgba, alpha_uv_unit(ends, uv.c1));
    write_texture_vertex(out + 2 * sizeof(TextureQuadVertex), q.c2, rgba, alpha_uv_unit(ends, uv.c2));
    write_texture_vertex(out + 3 * sizeof(TextureQuadVertex), q.c0, rgba, alpha_uv_unit(ends, uv.c0));
    write_texture_vertex(out + 4 * sizeof(TextureQuadVertex), q.c2, rgba, alpha_uv_unit(ends, uv.c2));
    write_texture_vertex(out + 5 * sizeof(TextureQuadVertex), q.c3, rgba, alpha_uv_unit(ends, uv.c3));
    glBindTextureUnit(unit, texture);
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
    // Misuse still reaches the assertion of draw_texture_trans, and input
    // that is not finite the matrix.
    if (texture_quad_batch != NULL && quad_rect_is_finite(pos, size))
        batch_draw_texture_rect(texture_quad_batch, id, pos, size, tint);
    else
        draw_texture_by_matrix(id, pos, size, tint);
}

void draw_texture_trans(Texture id, mat4 transform, vec4 tint)
{
    assert(texture_quad_batch != NULL && "texture_quad_batch is null, was setup_textures() called?");
    batch_draw_texture(texture_quad_batch, id, transform, tint);
}

void batch_draw_texture(RenderBatch* batch, Texture texture, mat4 transform, vec4 color)
{
    if (texture_batch_needs_flush(batch))
        return flush_then_write_transformed(batch, texture, WHOLE_TEXTURE, transform, color);
    uint32_t unit = take_texture_unit(batch);
    write_texture_quad(batch, quad_transform_corners(transform), color, unit, texture, whole_texture_texcoords());
}

void texture_flush_callback(RenderBatch* batch)
{
    static_cast<TextureQuadBatchData*>(batch->data)->texture_index = 0.0f;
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
    if (texture_quad_batch != NULL && quad_rect_is_finite(pos, size))
        batch_draw_texture_region_rect(texture_quad_batch, id, region, pos, size, tint);
    else
        draw_texture_region_by_matrix(id, region, pos, size, tint);
}

void draw_texture_region_trans(Texture id, vec4 region, mat4 transform, vec4 tint)
{
    assert(texture_quad_batch != NULL && "texture_quad_batch is null, was setup_textures() called?");
    batch_draw_texture_region(texture_quad_batch, id, region, transform, tint);
}

void batch_draw_texture_region(RenderBatch* batch, Texture texture, vec4 region, mat4 transform, vec4 color)
{
    if (texture_batch_needs_flush(batch))
        return flush_then_write_transformed(batch, texture, region, transform, color);
    uint32_t unit = take_texture_unit(batch);
    write_texture_quad(batch, quad_transform_corners(transform), color, unit, texture, region_texcoords(region));
}
